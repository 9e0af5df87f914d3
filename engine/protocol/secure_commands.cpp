/*
 * Maps a secure command, its argument, the server type and the connection's SSL state to a reply
 * text and an effect, and touches no connection itself. DecideSecureCommand dispatches on the
 * command name to one helper per command. Each helper first refuses the command on server types
 * that lack it, then checks the secured state, and only then reads the argument.
 */
#include "engine/protocol/secure_commands.h"

#include <strings.h>

#include "engine/config/reply.h"
#include "engine/config/reply_texts.h"

namespace ZORAD {

namespace {

using Effect = SecureCommandOutcome::Effect;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Lengths are compared first, so a longer argument such as "sslx" never matches "ssl" by its
  // prefix.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

SecureCommandOutcome Answer(ReplyCode code, unsigned text, Effect effect = Effect::kNone, Macros macros = {}) {
  return {Reply(code, text, macros), effect};
}

SecureCommandOutcome Auth(std::string_view argument, ServerType type, bool secured) {
  // Only an explicit-SSL server knows AUTH. A secured connection is refused before the argument is
  // read, so even "AUTH TLS" gets the already-secured reply.
  if (type != ServerType::kExplicitSsl) return Answer(ReplyCode::kUnknownCommand, kTextUnknown);
  if (secured) return Answer(ReplyCode::kRequestDenied, kTextAlreadySecured);
  if (!EqualsNoCase(argument, "ssl")) return Answer(ReplyCode::kParameterNotImplemented, kTextSecurityUnknown);
  return Answer(ReplyCode::kSecurityExchangeDone, kTextAuthDone, Effect::kStartSsl);
}

SecureCommandOutcome Adat(ServerType type, bool secured) {
  if (type != ServerType::kExplicitSsl) return Answer(ReplyCode::kUnknownCommand, kTextUnknown);
  return secured ? Answer(ReplyCode::kBadSequence, kTextAlreadySecured)
                 : Answer(ReplyCode::kSecurityDataNotNeeded, kTextSecurityDataUnneeded);
}

SecureCommandOutcome Pbsz(std::string_view argument, ServerType type, bool secured) {
  // PBSZ and PROT exist on both SSL server types, while AUTH, ADAT and CCC exist only on
  // explicit-SSL servers.
  if (type == ServerType::kRegular) return Answer(ReplyCode::kUnknownCommand, kTextUnknown);
  if (!secured) return Answer(ReplyCode::kBadSequence, kTextSecureFirst);
  // The argument is only repeated into the reply as $(PBSZ), and nothing is stored, so any size is
  // accepted.
  return Answer(ReplyCode::kOkay, kTextPbszDone, Effect::kNone, {{"$(PBSZ)", argument}});
}

SecureCommandOutcome Prot(std::string_view argument, ServerType type, bool secured) {
  if (type == ServerType::kRegular) return Answer(ReplyCode::kUnknownCommand, kTextUnknown);
  if (!secured) return Answer(ReplyCode::kBadSequence, kTextSecureFirst);
  const bool isPrivate = EqualsNoCase(argument, "P");
  if (!isPrivate && !EqualsNoCase(argument, "C")) {
    // Any other level, an empty argument included, is refused with a fixed text and no effect.
    return {Reply(ReplyCode::kRequestDenied, "This protection level is not accepted."), Effect::kNone};
  }
  return Answer(ReplyCode::kOkay, kTextProtDone, isPrivate ? Effect::kProtectPrivate : Effect::kProtectClear,
                {{"$(PROT)", isPrivate ? "private" : "clear"}});
}

SecureCommandOutcome Ccc(ServerType type, bool secured) {
  if (type != ServerType::kExplicitSsl) return Answer(ReplyCode::kUnknownCommand, kTextUnknown);
  return secured ? Answer(ReplyCode::kRequestDenied, kTextStaysSecured) : Answer(ReplyCode::kOkay, kTextCccDone);
}

}  // namespace

bool IsSecureCommandForTesting(std::string_view command) {
  return command == "AUTH" || command == "ADAT" || command == "PBSZ" || command == "PROT" || command == "CCC";
}

SecureCommandOutcome DecideSecureCommand(std::string_view command, std::string_view argument, ServerType type,
                                         SslState sslState) {
  // Only kSecured counts, so a connection whose AUTH was accepted but whose handshake is
  // unfinished is answered as plain.
  const bool secured = sslState == SslState::kSecured;
  if (command == "AUTH") return Auth(argument, type, secured);
  if (command == "ADAT") return Adat(type, secured);
  if (command == "PBSZ") return Pbsz(argument, type, secured);
  if (command == "PROT") return Prot(argument, type, secured);
  if (command == "CCC") return Ccc(type, secured);
  // Names are matched exactly, so a lower-case name falls through to this unknown-command reply.
  return Answer(ReplyCode::kUnknownCommand, kTextUnknown);
}

}  // namespace ZORAD
