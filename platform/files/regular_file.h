#pragma once

// Opening a file the engine reads at start (its certificate, the pass phrase
// beside it) by a name someone may have pointed elsewhere. open(2) of a FIFO
// waits for a writer, forever, and would hold the whole start with it; so
// the file is opened without blocking, and whatever is not a regular file is
// refused before a byte is read. Symbolic links are followed: the package's
// cert.pem is one, into the folder the administrators' group may write.

#include <string>

#include "platform/files/resolved_access.h"

namespace platform::files {

// The error of OpenRegularFile for an entry that is no regular file.
inline constexpr int kNotRegularFile = -1;

// |path| open for reading (O_NONBLOCK set, which changes nothing for a
// regular file); invalid with |error| the errno of the failure or
// kNotRegularFile.
Descriptor OpenRegularFile(const std::string& path, int& error);

// What |error| of OpenRegularFile says, for a log line.
std::string OpenFailureText(int error);

}  // namespace platform::files
