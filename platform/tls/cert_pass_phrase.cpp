#include "platform/tls/cert_pass_phrase.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace platform::tls {

namespace {

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

std::optional<std::string> ReadCertPassPhrase(const std::string& folder, std::string* error) {
  const std::string path = JoinPath(folder, kCertPassPhraseFileName);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::string(kDefaultCertPassPhrase);
    if (error) *error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file || !S_ISREG(info.st_mode)) {
    if (error) *error = path + ": cannot be read";
    return std::nullopt;
  }
  std::string line;
  std::getline(file, line);
  if (file.bad()) {
    if (error) *error = path + ": cannot be read";
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace platform::tls
