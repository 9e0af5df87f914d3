#pragma once

// Message files (welcome texts) as the message-file editor reads and writes
// them: plain 8-bit text without a byte-order mark, sent by the engine as it
// stands with its "$(...)" macros expanded; the editor keeps the macros as
// typed. Where a bare file name lies is message_file_row.h's.
//
// A file is shown as UTF-8 when its bytes are valid UTF-8, else as Latin-1
// (every byte one character), so no byte is lost on the way. A file the
// editor did not change is never written anew; a changed one is written in
// the encoding it was read in (ComposeMessageFile), or as UTF-8 when the
// administrator agrees because a character has no place in Latin-1.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZORASRV {

// The macros the engine expands, in the order the editor lists them.
const std::vector<std::string>& MessageFileMacros();

enum class TTextEncoding { kUtf8, kLatin1 };

// A message file as read.
struct TMessageFile {
  // As shown: UTF-8, its lines (ended by CR, LF or CR LF) joined by '\n'.
  std::string text;
  // The file's bytes as they are.
  std::string bytes;
  TTextEncoding encoding = TTextEncoding::kUtf8;
  bool exists = false;
};

// The program may run as root, and a welcome file may lie in a folder a
// local user owns: both calls reach the file under the rule of
// platform/files/regular_file.h, so a symbolic link that user could have
// planted is neither read (its target shown) nor written through (its
// target rewritten), and neither is anything but a regular file. |error|
// then names the path and the link.

// A missing file reads as an empty text that does not exist; false with
// |error| when the file exists but cannot be read or is refused, a file of
// more than platform::files::kMaxWelcomeFileBytes (which the engine would
// not send either) among them, unread: |error| names the path and the
// bound.
bool ReadMessageFile(const std::string& path, TMessageFile& file, std::string& error);

// The bytes of |text| (UTF-8, lines joined by '\n' or ended by CR, LF or
// CR LF) as a message file in |encoding|: every line, the last included,
// ended by CR LF; control characters other than the line breaks and tabs
// dropped, as a multi-line field keeps only those. nullopt for Latin-1
// when a character has no place in it.
std::optional<std::string> ComposeMessageFile(std::string_view text, TTextEncoding encoding);

// Replaces the file's content with |bytes|, in place (its owner and mode
// stay), or creates it. False with |error| when it cannot be written or is
// refused, or when |bytes| pass the bound the engine reads welcome files
// up to (nothing is written then).
bool WriteMessageFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace ZORASRV
