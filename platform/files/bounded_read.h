#pragma once

// Reading a whole file, up to a bound its reader states. A file either
// program reads by a path from a document, a setting or a dialog may be of
// any size: a local user makes his welcome.txt 1 GiB with one truncate(1),
// and read whole it would take that much memory (and as long) before
// anything could judge it. So each such read names its bound, and a file
// beyond it is refused: its size is looked at first, and no more than
// bound + 1 bytes are ever read, so a file that grows after that look is
// caught as well. Nothing of a refused file is kept, and nothing of it is
// cut off and used.
//
// The bounds of the files both programs read:
//  - a welcome (message) file: kMaxWelcomeFileBytes, what the engine sends
//    after a login and the program's editor shows;
//  - the certificate and its pass phrase: platform/tls.
//
// Thread safety: none needed; blocks on the file.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/regular_file.h"

namespace platform::files {

inline constexpr size_t kMaxWelcomeFileBytes = size_t{64} << 10;

// The error of a file beyond its bound, beside those of OpenRegularFile.
inline constexpr int kTooLarge = -3;

// Reads the rest of the file open as |fd| into |text| (replaced): 0 when
// it holds at most |bound| bytes from the offset on, kTooLarge when it holds
// more, else the errno of a failed read; |text| is empty unless 0.
int ReadUpTo(int fd, size_t bound, std::string& text);

// The bound as a refusal says it: "larger than 64 KiB".
std::string TooLargeText(size_t bound);

struct BoundedFile {
  // How the file was opened; its descriptor stays open, at the file's end.
  RegularFile opened;
  std::string text;
  size_t bound = 0;
  int error = 0;  // an error of OpenRegularFile, kTooLarge or a read's errno

  bool valid() const { return error == 0; }
  // Why there is no text, for a line or a box after the path:
  // RegularFile::FailureText, TooLargeText or the read's error.
  std::string FailureText() const;
};

// The whole of the regular file |path| (opened as OpenRegularFile opens it
// for reading, reached by |walk|) when it holds at most |bound| bytes.
BoundedFile ReadBoundedFile(std::string_view path, size_t bound, PathWalk walk = PathWalk::kTrustRule);

}  // namespace platform::files
