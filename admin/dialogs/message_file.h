#pragma once

// Message files (welcome texts) as the message-file editor reads and writes
// them: plain UTF-8 text without a byte-order mark, sent by the engine with
// its "$(...)" macros expanded; the editor keeps the macros as typed. Where
// a bare file name lies is message_file_row.h's.

#include <string>
#include <string_view>
#include <vector>

namespace ZORASRV {

// The macros the engine expands, in the order the editor lists them.
const std::vector<std::string>& MessageFileMacros();

// The file's lines (ended by CR, LF or CR LF) joined by '\n'. A missing
// file reads as empty text; false with |error| when the file exists but
// cannot be read.
bool ReadMessageFile(const std::string& path, std::string& text, std::string& error);
// Writes |text| with every line, the last included, ended by CR LF,
// replacing the file's content. False with |error| when it cannot be written.
bool WriteMessageFile(const std::string& path, std::string_view text, std::string& error);

}  // namespace ZORASRV
