#include "platform/tls/cert_pass_phrase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/regular_file.h"

namespace platform::tls {

namespace {

constexpr size_t kMaxLineBytes = 64 * 1024;

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

std::optional<std::string> ReadCertPassPhrase(const std::string& folder, std::string* error) {
  const std::string path = JoinPath(folder, kCertPassPhraseFileName);
  const files::RegularFile opened = files::OpenRegularFile(path, O_RDONLY);
  if (!opened.valid()) {
    if (opened.error == ENOENT) return std::string(kDefaultCertPassPhrase);
    if (error) *error = path + ": " + opened.FailureText();
    return std::nullopt;
  }
  const files::Descriptor& file = opened.file;
  // The first line; no pass phrase is anywhere near this long.
  std::string line;
  char buffer[512];
  while (line.find('\n') == std::string::npos && line.size() < kMaxLineBytes) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (error) *error = path + ": cannot be read";
      return std::nullopt;
    }
    if (got == 0) break;
    line.append(buffer, static_cast<size_t>(got));
  }
  if (const size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace platform::tls
