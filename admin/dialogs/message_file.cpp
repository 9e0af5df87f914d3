/*
 * Reads and writes the welcome and message files that the dialogs edit, keeping the file's own
 * encoding. ReadMessageFile reads at most kMaxWelcomeFileBytes and treats the bytes as UTF-8 when
 * they are well formed, else as Latin-1. It converts them to UTF-8 and joins the lines with LF for
 * the editor. ComposeMessageFile goes the other way: it drops control characters, ends each line
 * with CR LF and converts back to the encoding that was read. WriteMessageFile then stores those
 * bytes, so a Latin-1 file stays Latin-1 after an edit.
 */
#include "admin/dialogs/message_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/files/bounded_read.h"
#include "platform/files/regular_file.h"
#include "platform/files/write_all.h"

namespace ZORASRV {
namespace {

// The text split into lines at CR, LF or CR LF; a final line break ends the
// last line rather than starting an empty one.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  // True while the current line has characters that no break has closed yet, so "a\n" gives ["a"]
  // but "a\nb" gives ["a","b"].
  bool pending = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      pending = false;
      // CR LF counts as one break, so "a\r\nb" gives two lines, not three with an empty one
      // between.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      pending = true;
    }
  }
  if (pending) lines.push_back(std::move(line));
  return lines;
}

std::string SystemError(const std::string& path) { return path + ": " + std::strerror(errno); }

// Well-formed UTF-8: no stray or missing continuation byte, no overlong
// form, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // For example E0 80 80 decodes to 0, below 0x800, so it is refused as overlong; ED A0 80
    // decodes to 0xD800, a surrogate.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

// Every byte the character of the same number.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // Each byte from 0x80 to 0xFF becomes two bytes: 0xE9 gives 0xC3 0xA9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// Valid UTF-8 back to Latin-1; nullopt when a character lies above U+00FF.
std::optional<std::string> Utf8ToLatin1(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      bytes += text[i];
    } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
      // This reverses the 2-byte form: C3 A9 gives (0x03<<6) | 0x29 = 0xE9. Any other lead byte
      // means a character above U+00FF.
      bytes += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

const std::vector<std::string>& MessageFileMacros() {
  static const std::vector<std::string> macros = {
      "$(CLIENTIP)",     "$(CURCONNS)",      "$(CURCREDIT)",     "$(CURQUOTA)",
      "$(CURUSERCONNS)", "$(DAY)",           "$(DOWNBYTES)",     "$(DOWNFILES)",
      "$(LASTLOGINDAY)", "$(LASTLOGINIP)",   "$(LASTLOGINMONTH)", "$(LASTLOGINYEAR)",
      "$(LASTLOGINTIME)", "$(MAXCONNS)",     "$(MAXCONNSPERIP)", "$(MONTH)",
      "$(P_DOWNBYTES)",  "$(P_DOWNFILES)",   "$(P_RUNTIME)",     "$(P_TOTALCONNS)",
      "$(P_UPBYTES)",    "$(P_UPFILES)",     "$(STARTDAY)",      "$(STARTMONTH)",
      "$(STARTYEAR)",    "$(STARTTIME)",     "$(TIME)",          "$(TOTALCONNS)",
      "$(TOTALUSERCONNS)", "$(UPBYTES)",     "$(UPFILES)",       "$(USER)",
      "$(USERDOWNBYTES)", "$(USERDOWNFILES)", "$(USERUPBYTES)",  "$(USERUPFILES)",
      "$(YEAR)"};
  return macros;
}

bool ReadMessageFile(const std::string& path, TMessageFile& file, std::string& error) {
  // The output is reset first, so a missing file leaves exists false, the encoding at its default
  // and the text empty.
  file = TMessageFile{};
  platform::files::BoundedFile read = platform::files::ReadBoundedFile(path, platform::files::kMaxWelcomeFileBytes);
  if (!read.valid()) {
    // A file that does not exist is not an error; the editor simply starts empty.
    if (read.error == ENOENT) return true;
    error = path + ": " + read.FailureText();
    return false;
  }
  file.bytes = std::move(read.text);
  file.exists = true;
  // Pure ASCII is valid UTF-8, so such a file is marked UTF-8.
  file.encoding = IsValidUtf8(file.bytes) ? TTextEncoding::kUtf8 : TTextEncoding::kLatin1;
  const std::string utf8 = file.encoding == TTextEncoding::kUtf8 ? file.bytes : Latin1ToUtf8(file.bytes);
  const std::vector<std::string> lines = SplitLines(utf8);
  for (size_t i = 0; i < lines.size(); ++i) file.text += (i ? "\n" : "") + lines[i];
  return true;
}

std::optional<std::string> ComposeMessageFile(std::string_view text, TTextEncoding encoding) {
  std::string content;
  for (const std::string& line : SplitLines(text)) {
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      // Tab is the only control character kept; CR and LF were already removed by the line split.
      if ((byte < 0x20 && c != '\t') || byte == 0x7F) continue;
      content += c;
    }
    // Every line, the last included, ends in CR LF, so the text "a\nb" is written as "a\r\nb\r\n".
    content += "\r\n";
  }
  if (encoding == TTextEncoding::kUtf8) return content;
  // Returns nullopt when the edited text gained a character that Latin-1 cannot hold, leaving the
  // caller to decide what to do.
  return Utf8ToLatin1(content);
}

bool WriteMessageFile(const std::string& path, std::string_view bytes, std::string& error) {
  // The size is checked before the open, because O_TRUNC would empty the existing file even for a
  // write that is then refused.
  if (bytes.size() > platform::files::kMaxWelcomeFileBytes) {
    error = path + ": " + platform::files::TooLargeText(platform::files::kMaxWelcomeFileBytes);
    return false;
  }
  const platform::files::RegularFile opened =
      platform::files::OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened.valid()) {
    error = path + ": " + opened.FailureText();
    return false;
  }
  // A failed write leaves the file truncated or partly written; errno is read right away for the
  // message.
  if (platform::files::WriteAll(opened.file.get(), bytes)) return true;
  error = SystemError(path);
  return false;
}

}  // namespace ZORASRV
