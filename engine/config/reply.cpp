/*
 * Builds reply strings as a decimal code, a separator and a text. The numbered overload fetches
 * its text from ReplyTexts, which prefers the global table.
 */
#include "engine/config/reply.h"

#include "engine/config/reply_table.h"

namespace ZORAD {

namespace {

std::string CodeThen(ReplyCode code, char separator, std::string_view text) {
  // For example, kNeedPassword with ' ' starts "331 ".
  std::string reply = std::to_string(static_cast<unsigned>(code));
  reply += separator;
  reply += text;
  return reply;
}

}  // namespace

const CReplyTable& ReplyTexts() {
  // Built once on first use and served whenever g_pReplyTable is null.
  static const CReplyTable builtIn;
  const CReplyTable* table = g_pReplyTable;
  return table != nullptr ? *table : builtIn;
}

std::string Reply(ReplyCode code, unsigned text, Macros macros) {
  return CodeThen(code, ' ', FillMacros(ReplyTexts().Text(text), macros));
}

std::string Reply(ReplyCode code, std::string_view text) { return CodeThen(code, ' ', text); }

std::string ReplyOpening(ReplyCode code, std::string_view text) { return CodeThen(code, '-', text); }

}  // namespace ZORAD
