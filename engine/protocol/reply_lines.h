#pragma once

// Reply texts can be edited by the operator (the reply document, welcome
// texts) and may quote what a client typed. A line break inside such a text
// must never reach the client raw: a client takes a line "NNN text" as the
// end of a reply, so a stray break would let the rest pass as the answer to
// its next command. FormatReply turns any text into one well-formed reply.

#include <string>
#include <string_view>

namespace ZORAD {

// |reply| starts with its three-digit code. Every CR, LF or CR LF inside it
// becomes one CR LF, and a reply of several lines is made a proper
// multi-line reply: its first line "NNN-", its last "NNN ", and a middle
// line that looks like a last line (three digits, then a blank or nothing)
// gets "NNN-" in front so that no client can read it as the end. Other
// middle lines (a file named "2024-report" in a STAT listing) stay. A reply of one line, and a multi-line
// reply that already has this form (HELP, FEAT, a welcome), are returned
// unchanged. The result has no final CR LF.
std::string FormatReply(std::string_view reply);

}  // namespace ZORAD
