#pragma once

// One way to build a reply: a code (reply_codes.h), a blank and a text,
// either one of the reply table's (reply_texts.h) with its macros filled in
// one pass (FillMacros, engine/base/macro_text.h: a value holding a macro's
// name stays as it is), or a text the sender composes itself. A reply of several lines
// opens with ReplyOpening ("<code>-<text>", its lines joined by CRLF) and ends
// with a Reply. The reply form every reply then takes on the wire is
// engine/protocol/reply_lines.h's.
//
// The texts are the engine's one table (g_pReplyTable); while there is none
// (before start-up, or a test of one command) the built-in texts serve, so a
// reply never goes out without its text.
//
// Thread safety: safe from any thread; the table's texts are read through
// its snapshot.

#include <string>
#include <string_view>

#include "engine/base/macro_text.h"
#include "engine/config/reply_codes.h"

namespace ZORAD {

class CReplyTable;

// The engine's table, else the built-in texts.
const CReplyTable& ReplyTexts();

// "<code> " and text |text| of the table, |macros| filled.
std::string Reply(ReplyCode code, unsigned text, Macros macros = {});
// "<code> <text>".
std::string Reply(ReplyCode code, std::string_view text);
// "<code>-<text>": the lines before the last of a reply of several lines.
std::string ReplyOpening(ReplyCode code, std::string_view text);

}  // namespace ZORAD
