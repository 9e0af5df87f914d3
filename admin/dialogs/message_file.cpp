#include "admin/dialogs/message_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>


namespace ZORASRV {
namespace {

// The text split into lines at CR, LF or CR LF; a final line break ends the
// last line rather than starting an empty one.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      pending = false;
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

bool ReadMessageFile(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (errno == ENOENT) return true;
    error = SystemError(path);
    return false;
  }
  std::string raw;
  char buffer[8192];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) raw.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int readErrno = errno;
  std::fclose(file);
  if (failed) {
    errno = readErrno;
    error = SystemError(path);
    return false;
  }
  const std::vector<std::string> lines = SplitLines(raw);
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return true;
}

bool WriteMessageFile(const std::string& path, std::string_view text, std::string& error) {
  std::string content;
  for (const std::string& line : SplitLines(text)) content += line + "\r\n";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = SystemError(path);
    return false;
  }
  out << content;
  out.flush();
  if (!out) {
    error = SystemError(path);
    return false;
  }
  return true;
}

}  // namespace ZORASRV
