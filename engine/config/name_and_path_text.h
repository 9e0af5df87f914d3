#pragma once

// What the names of accounts and the paths of accounts and of the server may
// hold when an administrator sends them through the automation interface:
// valid UTF-8 of the characters XML 1.0 allows, and no control character
// (U+0000 to U+001F, U+007F). Any other text of a document is kept with
// U+FFFD in place of what a document cannot hold (platform/xml/
// xml_escape.h); a name or a path so changed would name another account or
// another place after the next start, and a control character in one is no
// name anybody could type, so these are refused instead.
//
// Pure functions; safe from any thread.

#include <string_view>

#include "engine/config/xml_util.h"

namespace ZORAD {

// Whether |text| may be a name or a path (the empty text may).
bool IsNameOrPathText(std::string_view text);

// Whether every element of |element| (itself and every descendant) that
// holds a path or an FTP name in a <user> or <server_conf> element holds
// such text: <homedir>, <welcomefile>, the rights' <access>, a virtual
// directory's <realpath>, <mappedtopath> and <virtualname>, the <vlink>
// of a virtual link, and the activity log's <logfile>.
bool HoldsOnlyNameOrPathText(const XmlNode& element);

}  // namespace ZORAD
