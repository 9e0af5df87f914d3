#include "platform/files/atomic_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

#include "platform/files/resolved_access.h"
#include "platform/files/write_all.h"

namespace platform::files {
namespace {

// The unique part of a temporary's name: six letters or digits in place of
// the X's.
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::string_view kUniquePattern = "XXXXXX";
constexpr std::string_view kUniqueLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// As many names as are tried before the creation gives up (EEXIST).
constexpr int kUniqueAttempts = 100;

// The name of |name|'s temporaries before the unique part is drawn.
std::string TemporaryPattern(const std::string& name) {
  return name + std::string(kTemporaryInfix) + std::string(kUniquePattern);
}

// Fills the X's at the end of |name| with letters or digits drawn at random.
void DrawUniquePart(std::string& name) {
  unsigned char drawn[kUniquePattern.size()] = {};
  if (::getrandom(drawn, sizeof drawn, 0) != static_cast<ssize_t>(sizeof drawn)) {
    // Without the kernel's randomness (never expected), the clock and the
    // process still make clashes between writers unlikely; O_EXCL keeps
    // them harmless.
    unsigned long seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    for (unsigned char& byte : drawn) byte = static_cast<unsigned char>(seed = seed * 6364136223846793005UL + 1);
  }
  const size_t start = name.size() - kUniquePattern.size();
  for (size_t i = 0; i < kUniquePattern.size(); ++i) name[start + i] = kUniqueLetters[drawn[i] % kUniqueLetters.size()];
}

// A new file named |name| in |folder|, never through a link: -1 with errno
// set when it cannot be made.
int CreateNew(int folder, const std::string& name) {
  return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Creates the temporary for the entry |name| of |folder| and names it in
// |temporary|: -1 with errno set when it cannot be made.
int CreateTemporary(int folder, const std::string& name, const std::string& temporaryName, std::string& temporary) {
  if (!temporaryName.empty()) {
    temporary = temporaryName;
    // A folder there stays (EISDIR), and the creation below says EEXIST.
    if (::unlinkat(folder, temporary.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) return -1;
    return CreateNew(folder, temporary);
  }
  const std::string pattern = TemporaryPattern(name);
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    temporary = pattern;
    DrawUniquePart(temporary);
    const int fd = CreateNew(folder, temporary);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) temporary = pattern;  // nothing was made under the name drawn
      return fd;
    }
  }
  temporary = pattern;
  errno = EEXIST;
  return -1;
}

// The folder of |target|, for the *at calls: open for reading so that it can
// be flushed, else (a folder that may be written but not read) as a path.
Descriptor OpenFolderOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid() && errno == EACCES) opened = Descriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return opened;
}

}  // namespace

ReplaceOutcome ReplaceFileAtomicallyAt(int folder, const std::string& name, std::string_view text, mode_t mode,
                                       const std::string& temporaryName, const FileOwner* owner) {
  return ReplaceFileAtomicallyAt(folder, name, std::span<const std::string_view>(&text, 1), mode, temporaryName,
                                 owner);
}

ReplaceOutcome ReplaceFileAtomicallyAt(int folder, const std::string& name, std::span<const std::string_view> parts,
                                       mode_t mode, const std::string& temporaryName, const FileOwner* owner) {
  ReplaceOutcome outcome;
  auto fail = [&](ReplaceOutcome::Step step, int error) {
    outcome.failed = step;
    outcome.error = error;
    return outcome;
  };
  const int fd = CreateTemporary(folder, name, temporaryName, outcome.temporary);
  if (fd < 0) {
    const int error = errno;
    if (!temporaryName.empty()) ::unlinkat(folder, outcome.temporary.c_str(), 0);
    return fail(ReplaceOutcome::Step::kCreate, error);
  }
  bool written = (owner == nullptr || ::fchown(fd, owner->uid, owner->gid) == 0) && ::fchmod(fd, mode) == 0 &&
                 WriteAllParts(fd, parts) && ::fsync(fd) == 0;
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlinkat(folder, outcome.temporary.c_str(), 0);
    return fail(ReplaceOutcome::Step::kWrite, error);
  }
  if (::renameat(folder, outcome.temporary.c_str(), folder, name.c_str()) != 0) {
    error = errno;
    ::unlinkat(folder, outcome.temporary.c_str(), 0);
    return fail(ReplaceOutcome::Step::kRename, error);
  }
  ::fsync(folder);  // the rename survives a crash
  return outcome;
}

ReplaceOutcome ReplaceFileAtomically(const std::string& target, std::string_view text, mode_t mode,
                                     const std::string& temporaryName) {
  return ReplaceFileAtomically(target, std::span<const std::string_view>(&text, 1), mode, temporaryName);
}

ReplaceOutcome ReplaceFileAtomically(const std::string& target, std::span<const std::string_view> parts,
                                     mode_t mode, const std::string& temporaryName) {
  const size_t slash = target.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = target.substr(prefix.size());
  const Descriptor folder = OpenFolderOf(target);
  ReplaceOutcome outcome;
  if (folder.valid()) {
    outcome = ReplaceFileAtomicallyAt(folder.get(), name, parts, mode, temporaryName);
  } else {
    outcome.failed = ReplaceOutcome::Step::kCreate;
    outcome.error = errno;
    outcome.temporary = temporaryName.empty() ? TemporaryPattern(name) : temporaryName;
  }
  outcome.temporary = prefix + outcome.temporary;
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
