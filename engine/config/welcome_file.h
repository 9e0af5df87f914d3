#pragma once

// Welcome files: the text the server greets every client with before login
// (<welcomefile> of <server_conf>), and the one an account's login is
// greeted with (<welcomefile> of its <user>). Each is read whole when its
// settings load and sent as it stands with its macros expanded. A file of
// more than platform::files::kMaxWelcomeFileBytes is no welcome text: it is
// refused unread, with an ftpd.log line naming it and the bound, so a local
// user's 1 GiB welcome.txt costs the engine nothing.
//
// The engine runs as root and the name may lead into a folder a local user
// owns (/home/bob/ftp/welcome.txt): the file is opened under the rule of
// platform/files/regular_file.h, so a symbolic link someone else could have
// planted on the way (welcome.txt -> /etc/shadow) gives no text, and the
// refusal is named in the load running on the thread (configured_path.h).
// Only a regular file is read, without waiting on a FIFO planted there.

#include <string>
#include <string_view>

namespace ZORAD {

// The file a <welcomefile> names: a name with a '/' is a path of its own (a
// relative one taken from the engine's working folder, as it always was),
// a bare name lies in the program folder. Empty for the empty name.
std::string WelcomeFilePath(std::string_view name);

// The text of that file up to its end or its first NUL byte, whichever
// comes first, bytes kept as they are (UTF-8 stays UTF-8). The empty text
// for the empty name, and when the file is missing, not a regular file,
// unreadable, refused or beyond the bound.
std::string ReadWelcomeFile(std::string_view name);

}  // namespace ZORAD
