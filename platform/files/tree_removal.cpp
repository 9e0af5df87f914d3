#include "platform/files/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/resolved_access.h"

namespace platform::files {

namespace {

// Directory descriptors kept open along the current branch at most.
constexpr size_t kOpenLevels = 32;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Level {
  int fd = -1;
  std::string name;  // the directory's name in its parent
  dev_t dev = 0;
  ino_t ino = 0;
  std::vector<std::string> subdirectories;  // not yet descended into
};

class TreeRemover {
 public:
  explicit TreeRemover(const std::function<bool()>& stopped) : stopped_(stopped) {}
  ~TreeRemover() {
    for (Level& level : stack_)
      if (level.fd >= 0) ::close(level.fd);
  }

  bool Run(const std::string& path) {
    int error = 0;
    int fd = OpenResolved(path, O_RDONLY | O_DIRECTORY, 0, error).Release();
    if (fd < 0 || !Push(fd, std::string())) return false;
    while (stack_.size() > 1 || !stack_.back().subdirectories.empty()) {
      if (Stopped() || !Step()) return false;
    }
    ::close(stack_.back().fd);
    stack_.clear();
    if (RemoveDirectoryResolved(path) != 0) complete_ = false;
    return complete_;
  }

 private:
  // Descends into the next subdirectory of the current one, or, when none is
  // left, removes the current directory and returns to its parent. False
  // when the walk cannot go on safely.
  bool Step() {
    Level& current = stack_.back();
    if (!current.subdirectories.empty()) {
      std::string name = std::move(current.subdirectories.back());
      current.subdirectories.pop_back();
      int fd = ::openat(current.fd, name.c_str(), kDirectoryFlags);
      if (fd < 0) {
        if (errno != ENOENT) complete_ = false;
        return true;
      }
      return Push(fd, std::move(name));
    }
    Level child = std::move(stack_.back());
    stack_.pop_back();
    Level& parent = stack_.back();
    bool reached = parent.fd >= 0 || Reopen(parent, child.fd);
    ::close(child.fd);
    if (!reached) return false;
    if (::unlinkat(parent.fd, child.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) complete_ = false;
    return true;
  }

  bool Push(int fd, std::string name) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      complete_ = false;
      return false;
    }
    stack_.push_back(Level{fd, std::move(name), st.st_dev, st.st_ino, {}});
    if (stack_.size() > kOpenLevels) {
      Level& far = stack_[stack_.size() - kOpenLevels - 1];
      if (far.fd >= 0) ::close(far.fd), far.fd = -1;
    }
    RemoveEntries(stack_.back());
    return true;
  }

  // Reads the whole directory first (removing entries while reading may skip
  // some on certain file systems), then unlinks every entry that is not a
  // directory and keeps the directories for the walk.
  void RemoveEntries(Level& level) {
    int fd = ::dup(level.fd);
    DIR* stream = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!stream) {
      if (fd >= 0) ::close(fd);
      complete_ = false;
      return;
    }
    std::vector<std::string> others;
    while (const dirent* entry = ::readdir(stream)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      (IsDirectory(level.fd, *entry) ? level.subdirectories : others).emplace_back(name);
    }
    ::closedir(stream);
    for (const std::string& name : others) {
      if (Stopped()) return;
      if (::unlinkat(level.fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
      if (errno == EISDIR) {
        level.subdirectories.push_back(name);  // became a directory meanwhile
      } else {
        complete_ = false;
      }
    }
  }

  static bool IsDirectory(int dirFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat st;
    return ::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
  }

  // Re-opens |parent| through the ".." of its child and checks that the
  // directory reached is the one left earlier (it may have been moved).
  bool Reopen(Level& parent, int childFd) {
    int fd = ::openat(childFd, "..", kDirectoryFlags);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
      if (fd >= 0) ::close(fd);
      complete_ = false;
      return false;
    }
    parent.fd = fd;
    return true;
  }

  // Asked once every kEntriesPerAsk entries.
  bool Stopped() {
    if (halted_) return true;
    if (!stopped_ || ++sinceAsked_ < kEntriesPerAsk) return false;
    sinceAsked_ = 0;
    halted_ = stopped_();
    if (halted_) complete_ = false;
    return halted_;
  }

  static constexpr unsigned kEntriesPerAsk = 64;
  const std::function<bool()>& stopped_;
  unsigned sinceAsked_ = 0;
  bool halted_ = false;
  std::vector<Level> stack_;
  bool complete_ = true;
};

}  // namespace

bool RemoveTree(const std::string& path, const std::function<bool()>& stopped) {
  // A trailing '/' would make the kernel follow a final symbolic link even
  // under O_NOFOLLOW. Only "/" is left empty, and the root is never removed.
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return false;
  return TreeRemover(stopped).Run(path.substr(0, end + 1));
}

}  // namespace platform::files
