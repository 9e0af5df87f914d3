/*
 * Keeps one engine per home by holding an exclusive, non-blocking flock(2) on a lock file, and
 * asks the kernel which process holds such a lock. Acquire opens the file through the home-file
 * path walk, narrows its mode, takes the flock and keeps the descriptor in fd_. Release and the
 * destructor close that descriptor, which drops the lock. Holder examines the path with lstat,
 * finds the flock's owner in /proc/locks by device and inode, and then confirms through
 * /proc/<pid>/fd that the process still has that very file open.
 */
#include "platform/service/instance_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/regular_file.h"

namespace platform::service {

namespace {

// The holder of the exclusive flock on |device|/|inode| as /proc/locks
// lists it ("1: FLOCK  ADVISORY  WRITE 4049 fe:00:1234 0 EOF"; a waiter's
// line has "->" after the number). 0 when none; -1 when the list cannot be
// read.
pid_t FlockHolder(dev_t device, ino_t inode) {
  // The "e" in the mode opens the list close-on-exec, so a program started while it is open does
  // not inherit it.
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return -1;
  pid_t holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char type[16], mode[16], access[16];
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long number = 0;
    // All seven fields must convert. For "1: FLOCK  ADVISORY  WRITE 4049 fe:00:1234 0 EOF" this
    // gives pid 4049, major 0xfe, minor 0 and inode 1234 (the device numbers are hex, the inode
    // decimal). A waiter's "->" is read as the type, which shifts "WRITE" into %ld and stops the
    // scan at 3.
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", type, mode, access, &pid, &major, &minor, &number) !=
        7)
      continue;  // a waiter, or a line of another form
    // The mode column (advisory or mandatory) is not compared. Only an exclusive flock on the same
    // device and inode, with a positive pid, names the holder.
    if (std::strcmp(type, "FLOCK") == 0 && std::strcmp(access, "WRITE") == 0 && major == ::major(device) &&
        minor == ::minor(device) && number == static_cast<unsigned long long>(inode) && pid > 0)
      holder = static_cast<pid_t>(pid);
  }
  std::fclose(locks);
  return holder;
}

}  // namespace

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::Acquire(const std::string& path, int* error, unsigned mode, std::string* why) {
  // Dropping any lock this object already holds means a failed attempt below leaves the object
  // holding nothing.
  Release();
  files::RegularFile opened =
      files::OpenRegularFile(path, O_RDWR | O_CREAT, static_cast<mode_t>(mode), files::PathWalk::kHomeFile);
  if (!opened.valid()) {
    if (error) *error = opened.error;
    if (why) *why = opened.FailureText();
    return false;
  }
  const int fd = opened.file.get();
  // Only the permission bits beyond |mode| trigger a change. For a file at 0666 and mode 0644,
  // 0666 & 0777 & ~0644 = 0022, so it becomes 0644. A failing fchmod is ignored and the lock is
  // still taken.
  if ((opened.info.st_mode & 0777 & ~mode) != 0) (void)::fchmod(fd, opened.info.st_mode & 07777 & mode);
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting for it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (error) *error = (e == EWOULDBLOCK) ? 0 : e;
    if (why && e != EWOULDBLOCK) *why = std::strerror(e);
    return false;
  }
  // fd_ takes the descriptor only after the flock succeeded, so Held() is true exactly while the
  // lock is this object's.
  fd_ = opened.file.Release();
  if (error) *error = 0;
  return true;
}

bool InstanceLock::RecordOwnProcess() {
  if (fd_ < 0) return false;
  // Truncating first means a shorter id leaves no tail of a longer earlier text. pwrite at offset
  // 0 ignores the descriptor's file position.
  const std::string text = std::to_string(::getpid()) + "\n";
  return ::ftruncate(fd_, 0) == 0 &&
         ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::optional<pid_t> InstanceLock::Holder(const std::string& path, std::string* why) {
  struct stat info {};
  // lstat examines a link itself rather than its target. A missing file is "no holder" and leaves
  // |why| unset.
  if (::lstat(path.c_str(), &info) != 0) {
    if (why && errno != ENOENT) *why = std::strerror(errno);
    return std::nullopt;
  }
  if (S_ISLNK(info.st_mode) || !S_ISREG(info.st_mode)) {
    if (why) *why = S_ISLNK(info.st_mode) ? "a symbolic link, which is not followed here" : "not a regular file";
    return std::nullopt;
  }
  const pid_t holder = FlockHolder(info.st_dev, info.st_ino);
  if (holder < 0) {
    if (why) *why = std::string("cannot read /proc/locks: ") + std::strerror(errno);
    return std::nullopt;
  }
  // A pid in /proc/locks can outlive its process when a child inherited the descriptor, so the
  // holder also has to have the file open now.
  if (holder == 0 || !HoldsOpen(holder, info.st_dev, info.st_ino)) return std::nullopt;
  return holder;
}

bool InstanceLock::HoldsOpen(pid_t pid, dev_t device, ino_t inode) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* descriptors = ::opendir(folder.c_str());
  // A process that has ended, or whose descriptor folder cannot be read, counts as not holding the
  // file.
  if (descriptors == nullptr) return false;
  bool holds = false;
  while (const dirent* entry = ::readdir(descriptors)) {
    struct stat info {};
    // fstatat follows the descriptor's link to the open file itself.
    if (entry->d_name[0] != '.' && ::fstatat(::dirfd(descriptors), entry->d_name, &info, 0) == 0 &&
        info.st_dev == device && info.st_ino == inode) {
      holds = true;
      break;
    }
  }
  ::closedir(descriptors);
  return holds;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

}  // namespace platform::service
