#include "engine/protocol/secure_commands.h"

#include <strings.h>

#include "engine/config/macro_text.h"
#include "engine/config/reply_texts.h"

namespace ZORAD {

namespace {

using Effect = SecureCommandOutcome::Effect;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

SecureCommandOutcome Reply(const CReplyTable& replies, const char* code, unsigned text,
                           Effect effect = Effect::kNone) {
  return {std::string(code) + " " + replies.Text(text), effect};
}

SecureCommandOutcome Auth(std::string_view argument, ServerType type, bool secured, const CReplyTable& replies) {
  if (type != ServerType::kExplicitSsl) return Reply(replies, "500", kTextUnknown);
  if (secured) return Reply(replies, "534", kTextAlreadySecured);
  if (!EqualsNoCase(argument, "ssl")) return Reply(replies, "504", kTextSecurityUnknown);
  return Reply(replies, "234", kTextAuthDone, Effect::kStartSsl);
}

SecureCommandOutcome Adat(ServerType type, bool secured, const CReplyTable& replies) {
  if (type != ServerType::kExplicitSsl) return Reply(replies, "500", kTextUnknown);
  return secured ? Reply(replies, "503", kTextAlreadySecured) : Reply(replies, "535", kTextSecurityDataUnneeded);
}

SecureCommandOutcome Pbsz(std::string_view argument, ServerType type, bool secured, const CReplyTable& replies) {
  if (type == ServerType::kRegular) return Reply(replies, "500", kTextUnknown);
  if (!secured) return Reply(replies, "503", kTextSecureFirst);
  SecureCommandOutcome outcome = Reply(replies, "200", kTextPbszDone);
  ReplaceMacro(outcome.reply, "$(PBSZ)", argument);
  return outcome;
}

SecureCommandOutcome Prot(std::string_view argument, ServerType type, bool secured, const CReplyTable& replies) {
  if (type == ServerType::kRegular) return Reply(replies, "500", kTextUnknown);
  if (!secured) return Reply(replies, "503", kTextSecureFirst);
  const bool isPrivate = EqualsNoCase(argument, "P");
  if (!isPrivate && !EqualsNoCase(argument, "C")) return {"534 This protection level is not accepted.", Effect::kNone};
  SecureCommandOutcome outcome =
      Reply(replies, "200", kTextProtDone, isPrivate ? Effect::kProtectPrivate : Effect::kProtectClear);
  ReplaceMacro(outcome.reply, "$(PROT)", isPrivate ? "private" : "clear");
  return outcome;
}

SecureCommandOutcome Ccc(ServerType type, bool secured, const CReplyTable& replies) {
  if (type != ServerType::kExplicitSsl) return Reply(replies, "500", kTextUnknown);
  return secured ? Reply(replies, "534", kTextStaysSecured) : Reply(replies, "200", kTextCccDone);
}

}  // namespace

bool IsSecureCommand(std::string_view command) {
  return command == "AUTH" || command == "ADAT" || command == "PBSZ" || command == "PROT" || command == "CCC";
}

SecureCommandOutcome DecideSecureCommand(std::string_view command, std::string_view argument, ServerType type,
                                         SslState sslState, const CReplyTable& replies) {
  const bool secured = sslState == SslState::kSecured;
  if (command == "AUTH") return Auth(argument, type, secured, replies);
  if (command == "ADAT") return Adat(type, secured, replies);
  if (command == "PBSZ") return Pbsz(argument, type, secured, replies);
  if (command == "PROT") return Prot(argument, type, secured, replies);
  if (command == "CCC") return Ccc(type, secured, replies);
  return Reply(replies, "500", kTextUnknown);
}

}  // namespace ZORAD
