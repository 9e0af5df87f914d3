#pragma once

// What the names of accounts and the paths of accounts and of the server may
// hold when an administrator sends them through the automation interface:
// valid UTF-8 without a control or hidden character
// (platform::text::IsNameOrPathText, the table the logs escape by). A name
// or a path holding one would show as another (a bidirectional control, a
// character drawn as nothing) or could not be kept as it was given, and no
// one could type it, so it is refused instead.
//
// Pure functions; safe from any thread.

#include <string_view>

#include "engine/base/xml_util.h"
#include "platform/text/visible_text.h"

namespace ZORAD {

// Whether every element of |element| (itself and every descendant) that
// holds a path or an FTP name in a <user> or <server_conf> element holds
// such text: <homedir>, <welcomefile>, the rights' <access>, a virtual
// directory's <realpath>, <mappedtopath> and <virtualname>, the <vlink>
// of a virtual link, and the activity log's <logfile>. The walk is a loop,
// whatever the depth of the tree.
bool HoldsOnlyNameOrPathText(const XmlNode& element);

}  // namespace ZORAD
