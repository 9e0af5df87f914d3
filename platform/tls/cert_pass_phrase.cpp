/*
 * Reads the pass phrase file from a folder under a size bound. Only a missing file yields the
 * default, and any other failure yields nullopt. The read text is wiped once its first line is
 * copied out.
 */
#include "platform/tls/cert_pass_phrase.h"

#include <openssl/crypto.h>

#include <cerrno>

#include "platform/files/bounded_read.h"

namespace platform::tls {

namespace {

// An empty folder gives the bare file name, and a trailing '/' is not doubled.
std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

std::optional<std::string> ReadCertPassPhrase(const std::string& folder, std::string* error, files::PathWalk walk) {
  const std::string path = JoinPath(folder, kCertPassPhraseFileName);
  files::BoundedFile read = files::ReadBoundedFile(path, kMaxCertPassPhraseFileBytes, walk);
  if (!read.valid()) {
    if (read.error == ENOENT) return std::string(kDefaultCertPassPhrase);
    if (error) *error = path + ": " + read.FailureText();
    return std::nullopt;
  }
  // Without a newline, find gives npos and the whole text is kept.
  std::string line = read.text.substr(0, read.text.find('\n'));
  OPENSSL_cleanse(read.text.data(), read.text.size());
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace platform::tls
