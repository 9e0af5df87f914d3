#include "platform/files/atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace platform::files {
namespace {

// mkostemp puts six letters or digits in place of the X's.
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::string_view kUniquePattern = "XXXXXX";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// False with errno set when |text| could not all be written.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Creates the temporary for |target| and names it in |path|: -1 with errno
// set when it cannot be made.
int CreateTemporary(const std::string& target, const std::string& temporaryName, std::string& path) {
  if (!temporaryName.empty()) {
    const std::string folder = FolderOf(target);
    path = (folder == "/" ? folder : folder + "/") + temporaryName;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  const std::string pattern = target + std::string(kTemporaryInfix) + std::string(kUniquePattern);
  path = pattern;
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) path = pattern;  // what mkostemp left there is not a name
  return fd;
}

}  // namespace

ReplaceOutcome ReplaceFileAtomically(const std::string& target, std::string_view text, mode_t mode,
                                     const std::string& temporaryName) {
  ReplaceOutcome outcome;
  auto fail = [&](ReplaceOutcome::Step step, int error) {
    outcome.failed = step;
    outcome.error = error;
    return outcome;
  };
  const int fd = CreateTemporary(target, temporaryName, outcome.temporary);
  if (fd < 0) {
    const int error = errno;
    if (!temporaryName.empty()) ::unlink(outcome.temporary.c_str());
    return fail(ReplaceOutcome::Step::kCreate, error);
  }
  bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(outcome.temporary.c_str());
    return fail(ReplaceOutcome::Step::kWrite, error);
  }
  if (::rename(outcome.temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(outcome.temporary.c_str());
    return fail(ReplaceOutcome::Step::kRename, error);
  }
  SyncFolder(FolderOf(target));
  return outcome;
}

bool IsReplaceTemporary(std::string_view name, std::string_view targetName) {
  if (name.size() != targetName.size() + kTemporaryInfix.size() + kUniquePattern.size()) return false;
  if (name.substr(0, targetName.size()) != targetName) return false;
  if (name.substr(targetName.size(), kTemporaryInfix.size()) != kTemporaryInfix) return false;
  const std::string_view unique = name.substr(name.size() - kUniquePattern.size());
  return std::all_of(unique.begin(), unique.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace platform::files
