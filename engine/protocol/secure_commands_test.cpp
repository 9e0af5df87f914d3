/*
 * Checks DecideSecureCommand as a table. Each Row gives a command, argument, server type and SSL
 * state together with the expected reply text and effect, and one parameterised test runs every
 * row of the five instantiated suites. Separate tests cover which names count as secure commands,
 * that a PBSZ argument is repeated literally, and when SSL is active and data connections are
 * protected.
 */
#include "engine/protocol/secure_commands.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

using Effect = SecureCommandOutcome::Effect;
constexpr ServerType R = ServerType::kRegular;
constexpr ServerType I = ServerType::kImplicitSsl;
constexpr ServerType E = ServerType::kExplicitSsl;
constexpr SslState P = SslState::kNone;
constexpr SslState A = SslState::kAuthAccepted;
constexpr SslState H = SslState::kHandshaking;
constexpr SslState S = SslState::kSecured;

// Expected replies are whole lines, code and text together. The already-secured text comes with
// 534 from AUTH but with 503 from ADAT.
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

// One table case; reply is a std::string so that a row can also spell an expected text inline.
struct Row {
  const char* command;
  const char* argument;
  ServerType type;
  SslState state;
  std::string reply;
  Effect effect;
};

// Lets gtest name a failing row, printing the enums as integers.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.command << " " << row.argument << " type " << int(row.type) << " state " << int(row.state);
}

class SecureCommandTable : public ::testing::TestWithParam<Row> {};

TEST_P(SecureCommandTable, RepliesAndEffects) {
  const Row& row = GetParam();
  SecureCommandOutcome outcome = DecideSecureCommand(row.command, row.argument, row.type, row.state);
  EXPECT_EQ(outcome.reply, row.reply);
  EXPECT_EQ(outcome.effect, row.effect);
}

// On regular and implicit-SSL servers AUTH is unknown whatever the state. The "sSl" row in state A
// shows that an accepted AUTH that has not yet been secured can be accepted again, in any letter
// case.
INSTANTIATE_TEST_SUITE_P(
    Auth, SecureCommandTable,
    ::testing::Values(Row{"AUTH", "SSL", R, P, kUnknown, Effect::kNone},
                      Row{"AUTH", "SSL", I, S, kUnknown, Effect::kNone},
                      Row{"AUTH", "SSL", I, H, kUnknown, Effect::kNone},
                      Row{"AUTH", "SSL", E, S, kAlreadySecured534, Effect::kNone},
                      Row{"AUTH", "TLS", E, S, kAlreadySecured534, Effect::kNone},
                      Row{"AUTH", "TLS", E, P, kNotUnderstood, Effect::kNone},
                      Row{"AUTH", "TLS-C", E, P, kNotUnderstood, Effect::kNone},
                      Row{"AUTH", "", E, P, kNotUnderstood, Effect::kNone},
                      Row{"AUTH", "SSL", E, P, kAuthOk, Effect::kStartSsl},
                      Row{"AUTH", "ssl", E, P, kAuthOk, Effect::kStartSsl},
                      Row{"AUTH", "sSl", E, A, kAuthOk, Effect::kStartSsl}));

// ADAT never starts anything: explicit-SSL answers 535 while plain and 503 once secured.
INSTANTIATE_TEST_SUITE_P(
    Adat, SecureCommandTable,
    ::testing::Values(Row{"ADAT", "x", R, P, kUnknown, Effect::kNone},
                      Row{"ADAT", "x", I, S, kUnknown, Effect::kNone},
                      Row{"ADAT", "x", E, P, kNotNeeded, Effect::kNone},
                      Row{"ADAT", "x", E, S, kAlreadySecured503, Effect::kNone}));

// PBSZ needs the secured state on either SSL server type, and the "16384 " row shows that a
// trailing blank of the argument stays in the reply.
INSTANTIATE_TEST_SUITE_P(
    Pbsz, SecureCommandTable,
    ::testing::Values(Row{"PBSZ", "0", R, P, kUnknown, Effect::kNone},
                      Row{"PBSZ", "0", I, H, kFirstEstablish, Effect::kNone},
                      Row{"PBSZ", "0", E, P, kFirstEstablish, Effect::kNone},
                      Row{"PBSZ", "0", E, S,
                          "200 PBSZ command successful. Protection buffer size is set to 0", Effect::kNone},
                      Row{"PBSZ", "16384 ", I, S,
                          "200 PBSZ command successful. Protection buffer size is set to 16384 ", Effect::kNone}));

// PROT takes P or C in either case on both SSL server types. Every other level, including S, E and
// an empty one, gets 534 and no effect.
INSTANTIATE_TEST_SUITE_P(
    Prot, SecureCommandTable,
    ::testing::Values(Row{"PROT", "P", R, P, kUnknown, Effect::kNone},
                      Row{"PROT", "P", E, P, kFirstEstablish, Effect::kNone},
                      Row{"PROT", "P", I, H, kFirstEstablish, Effect::kNone},
                      Row{"PROT", "P", E, S, "200 PBSZ command successful. Using private data connection.",
                          Effect::kProtectPrivate},
                      Row{"PROT", "p", I, S, "200 PBSZ command successful. Using private data connection.",
                          Effect::kProtectPrivate},
                      Row{"PROT", "C", I, S, "200 PBSZ command successful. Using clear data connection.",
                          Effect::kProtectClear},
                      Row{"PROT", "c", E, S, "200 PBSZ command successful. Using clear data connection.",
                          Effect::kProtectClear},
                      Row{"PROT", "S", E, S, kBadLevel, Effect::kNone},
                      Row{"PROT", "E", I, S, kBadLevel, Effect::kNone},
                      Row{"PROT", "", E, S, kBadLevel, Effect::kNone}));

// CCC never clears a secured channel: secured gets 534, plain gets 200, and both have no effect.
INSTANTIATE_TEST_SUITE_P(
    Ccc, SecureCommandTable,
    ::testing::Values(Row{"CCC", "", R, P, kUnknown, Effect::kNone},
                      Row{"CCC", "", I, S, kUnknown, Effect::kNone},
                      Row{"CCC", "", E, S, kCccRefused, Effect::kNone},
                      Row{"CCC", "", E, P, kCccOk, Effect::kNone}));

TEST(SecureCommands, RecognisesTheFiveCommands) {
  // Matching is case-sensitive, so "auth" and the empty name are not secure commands.
  for (const char* command : {"AUTH", "ADAT", "PBSZ", "PROT", "CCC"}) EXPECT_TRUE(IsSecureCommandForTesting(command));
  for (const char* command : {"auth", "USER", "FEAT", ""}) EXPECT_FALSE(IsSecureCommandForTesting(command));
}

TEST(SecureCommands, APbszArgumentIsRepeatedAsTyped) {
  // A macro name typed as the argument stays literal in the reply and is not replaced by another
  // macro's value.
  EXPECT_EQ(DecideSecureCommand("PBSZ", "$(PROT)", E, S).reply,
            "200 PBSZ command successful. Protection buffer size is set to $(PROT)");
}

// Data is protected only once the handshake is done and the level is private. kAuthAccepted is not
// yet SSL-active, because the handshake starts only after the reply to AUTH.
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
