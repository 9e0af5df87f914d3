#include "engine/protocol/secure_commands.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

using Effect = SecureCommandOutcome::Effect;
constexpr ServerType R = ServerType::kRegular;
constexpr ServerType I = ServerType::kImplicitSsl;
constexpr ServerType E = ServerType::kExplicitSsl;

const char* const kUnknown = "500 Unknown Command.";
const char* const kAlreadySecured534 = "534 Already in SSL security channel.";
const char* const kAlreadySecured503 = "503 Already in SSL security channel.";
const char* const kNotUnderstood = "504 Security mechanism not understood.";
const char* const kAuthOk = "234 AUTH command successful. Initializing SSL connection.";
const char* const kNotNeeded = "535 Authentication/Security Data not needed.";
const char* const kFirstEstablish = "503 SSL channel should be first established.";
const char* const kCccRefused = "534 SSL channel can not be trun off once established.";
const char* const kCccOk = "200 CCC command successful. Command channel cleared.";
const char* const kBadLevel = "534 This protection level is not accepted.";

struct Row {
  const char* command;
  const char* argument;
  ServerType type;
  uint32_t state;
  std::string reply;
  Effect effect;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.command << " " << row.argument << " type " << int(row.type) << " state " << row.state;
}

class SecureCommandTable : public ::testing::TestWithParam<Row> {};

TEST_P(SecureCommandTable, RepliesAndEffects) {
  const Row& row = GetParam();
  CReplyTable replies;
  SecureCommandOutcome outcome = DecideSecureCommand(row.command, row.argument, row.type, row.state, replies);
  EXPECT_EQ(outcome.reply, row.reply);
  EXPECT_EQ(outcome.effect, row.effect);
}

INSTANTIATE_TEST_SUITE_P(
    Auth, SecureCommandTable,
    ::testing::Values(Row{"AUTH", "SSL", R, 0, kUnknown, Effect::kNone},
                      Row{"AUTH", "SSL", I, 3, kUnknown, Effect::kNone},
                      Row{"AUTH", "SSL", I, 2, kUnknown, Effect::kNone},
                      Row{"AUTH", "SSL", E, 3, kAlreadySecured534, Effect::kNone},
                      Row{"AUTH", "TLS", E, 3, kAlreadySecured534, Effect::kNone},
                      Row{"AUTH", "TLS", E, 0, kNotUnderstood, Effect::kNone},
                      Row{"AUTH", "TLS-C", E, 0, kNotUnderstood, Effect::kNone},
                      Row{"AUTH", "", E, 0, kNotUnderstood, Effect::kNone},
                      Row{"AUTH", "SSL", E, 0, kAuthOk, Effect::kStartSsl},
                      Row{"AUTH", "ssl", E, 0, kAuthOk, Effect::kStartSsl},
                      Row{"AUTH", "sSl", E, 1, kAuthOk, Effect::kStartSsl}));

INSTANTIATE_TEST_SUITE_P(
    Adat, SecureCommandTable,
    ::testing::Values(Row{"ADAT", "x", R, 0, kUnknown, Effect::kNone},
                      Row{"ADAT", "x", I, 3, kUnknown, Effect::kNone},
                      Row{"ADAT", "x", E, 0, kNotNeeded, Effect::kNone},
                      Row{"ADAT", "x", E, 3, kAlreadySecured503, Effect::kNone}));

INSTANTIATE_TEST_SUITE_P(
    Pbsz, SecureCommandTable,
    ::testing::Values(Row{"PBSZ", "0", R, 0, kUnknown, Effect::kNone},
                      Row{"PBSZ", "0", I, 2, kFirstEstablish, Effect::kNone},
                      Row{"PBSZ", "0", E, 0, kFirstEstablish, Effect::kNone},
                      Row{"PBSZ", "0", E, 3,
                          "200 PBSZ command successful. Protection buffer size is set to 0", Effect::kNone},
                      Row{"PBSZ", "16384 ", I, 3,
                          "200 PBSZ command successful. Protection buffer size is set to 16384 ", Effect::kNone}));

INSTANTIATE_TEST_SUITE_P(
    Prot, SecureCommandTable,
    ::testing::Values(Row{"PROT", "P", R, 0, kUnknown, Effect::kNone},
                      Row{"PROT", "P", E, 0, kFirstEstablish, Effect::kNone},
                      Row{"PROT", "P", I, 2, kFirstEstablish, Effect::kNone},
                      Row{"PROT", "P", E, 3, "200 PBSZ command successful. Using private data connection.",
                          Effect::kProtectPrivate},
                      Row{"PROT", "p", I, 3, "200 PBSZ command successful. Using private data connection.",
                          Effect::kProtectPrivate},
                      Row{"PROT", "C", I, 3, "200 PBSZ command successful. Using clear data connection.",
                          Effect::kProtectClear},
                      Row{"PROT", "c", E, 3, "200 PBSZ command successful. Using clear data connection.",
                          Effect::kProtectClear},
                      Row{"PROT", "S", E, 3, kBadLevel, Effect::kNone},
                      Row{"PROT", "E", I, 3, kBadLevel, Effect::kNone},
                      Row{"PROT", "", E, 3, kBadLevel, Effect::kNone}));

INSTANTIATE_TEST_SUITE_P(
    Ccc, SecureCommandTable,
    ::testing::Values(Row{"CCC", "", R, 0, kUnknown, Effect::kNone},
                      Row{"CCC", "", I, 3, kUnknown, Effect::kNone},
                      Row{"CCC", "", E, 3, kCccRefused, Effect::kNone},
                      Row{"CCC", "", E, 0, kCccOk, Effect::kNone}));

TEST(SecureCommands, RecognisesTheFiveCommands) {
  for (const char* command : {"AUTH", "ADAT", "PBSZ", "PROT", "CCC"}) EXPECT_TRUE(IsSecureCommand(command));
  for (const char* command : {"auth", "USER", "FEAT", ""}) EXPECT_FALSE(IsSecureCommand(command));
}

TEST(SecureCommands, APbszArgumentIsRepeatedAsTyped) {
  CReplyTable replies;
  EXPECT_EQ(DecideSecureCommand("PBSZ", "$(PROT)", E, 3, replies).reply,
            "200 PBSZ command successful. Protection buffer size is set to $(PROT)");
}

TEST(SecureCommands, DataIsProtectedOnlyWhenSecuredAndPrivate) {
  EXPECT_TRUE(ProtectsDataConnection(SslState::kSecured, DataProtection::kPrivate));
  EXPECT_FALSE(ProtectsDataConnection(SslState::kSecured, DataProtection::kClear));
  EXPECT_FALSE(ProtectsDataConnection(SslState::kHandshaking, DataProtection::kPrivate));
  EXPECT_FALSE(ProtectsDataConnection(SslState::kNone, DataProtection::kPrivate));
  EXPECT_FALSE(IsSslActive(SslState::kAuthAccepted));
  EXPECT_TRUE(IsSslActive(SslState::kHandshaking));
  EXPECT_TRUE(IsSslActive(SslState::kSecured));
}

}  // namespace
}  // namespace ZORAD
