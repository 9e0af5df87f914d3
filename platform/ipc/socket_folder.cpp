/*
 * Handles the file-system side of the automation socket. PrepareSocketFolder runs before binding
 * and sets a folder's owner and mode only when the folder is the socket's own. ClearStaleSocket
 * then makes room for bind by removing a socket file that nobody listens on. SetSocketAccess sets
 * the mode of the socket once it is bound. IsPrivateFolder and EnsurePrivateFolder apply a
 * separate rule, for folders that belong to one user alone. Every failing step goes through Fail,
 * so the error text always carries strerror of the code.
 */
#include "platform/ipc/socket_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace platform::ipc {

namespace {

// Always returns false, so callers can return its result directly; |error| may be null when no
// text is wanted.
bool Fail(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
  return false;
}

// Whether a process accepts connections on |path| (a socket file).
bool SomebodyAnswers(const std::string& path) {
  // Non-blocking: a listener whose backlog is full answers EAGAIN rather
  // than holding the caller.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // A socket that cannot be made counts as nobody answering, so the caller goes on to remove the
  // file.
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than sun_path keeps the zeroed last byte as the terminator, even
  // for a path that is too long.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // Success or EAGAIN means a live listener; ECONNREFUSED, the usual answer on a file left by a
  // dead process, gives false.
  const bool answered =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
  ::close(fd);
  return answered;
}

// Whether |folder| holds nothing but, perhaps, an entry named |socketName|.
bool HoldsOnlyTheSocket(const std::string& folder, const std::string& socketName) {
  DIR* listing = ::opendir(folder.c_str());
  // A folder that cannot be listed counts as shared, so PrepareSocketFolder leaves its access
  // alone.
  if (listing == nullptr) return false;
  bool only = true;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != socketName) {
      only = false;
      break;
    }
  }
  ::closedir(listing);
  return only;
}

bool SetFolderAccess(const std::string& folder, std::optional<gid_t> group, std::string* error) {
  // A gid of -1 tells chown to leave the group as it is.
  const gid_t gid = group ? *group : static_cast<gid_t>(-1);
  // Outside root, a failed chown is expected and passed over; only a failure as root is an error.
  if (::chown(folder.c_str(), ::geteuid(), gid) != 0 && ::geteuid() == 0) {
    return Fail(error, "cannot set the owner of " + folder, errno);
  }
  // Without root the owner stays; a group the process is not in is refused
  // by the system, and the mode is still set.
  if (group) (void)!::chown(folder.c_str(), static_cast<uid_t>(-1), *group);
  // The mode is set after the owner, so a chown that was passed over still leaves the folder at
  // 0750.
  if (::chmod(folder.c_str(), 0750) != 0) return Fail(error, "cannot set the mode of " + folder, errno);
  return true;
}

}  // namespace

bool PrepareSocketFolder(const std::string& socketPath, std::optional<gid_t> group, std::string* error) {
  const std::filesystem::path folder = std::filesystem::path(socketPath).parent_path();
  // A socket path with no folder part, a bare file name, has no folder to prepare.
  if (folder.empty()) return true;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) return Fail(error, folder.string() + " is no folder", ENOTDIR);
    // A folder shared with other files, such as /tmp, keeps its owner and mode; only a folder
    // holding the socket alone, or nothing, is taken over.
    if (!HoldsOnlyTheSocket(folder, std::filesystem::path(socketPath).filename())) return true;
    return SetFolderAccess(folder, group, error);
  }
  std::error_code code;
  // Only the parents are made here. The socket's own folder is made by mkdir with 0750 below, so
  // it never gets create_directories' default mode.
  std::filesystem::create_directories(folder.parent_path(), code);
  if (code) return Fail(error, "cannot make " + folder.parent_path().string(), code.value());
  // EEXIST is accepted so that a folder made at the same moment by another process still counts as
  // made.
  if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST)
    return Fail(error, "cannot make " + folder.string(), errno);
  // mkdir's mode passes through the umask; the folder's mode is meant.
  return SetFolderAccess(folder, group, error);
}

bool ClearStaleSocket(const std::string& socketPath, std::string* error) {
  struct stat info {};
  // lstat does not follow a symbolic link, so a link at the socket path fails the S_ISSOCK test
  // below instead of being followed.
  if (::lstat(socketPath.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    return Fail(error, "cannot look at " + socketPath, errno);
  }
  if (!S_ISSOCK(info.st_mode)) return Fail(error, socketPath + " is in the way and is no socket", EEXIST);
  // A live listener is never unlinked, so two engines cannot take over the same path.
  if (SomebodyAnswers(socketPath)) return Fail(error, "another engine answers on " + socketPath, EADDRINUSE);
  if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) return Fail(error, "cannot remove " + socketPath, errno);
  return true;
}

bool SetSocketAccess(const std::string& socketPath, std::optional<gid_t> group, std::string* error) {
  // Changing the group needs permission and may fail; only the mode is required.
  if (group) (void)!::chown(socketPath.c_str(), static_cast<uid_t>(-1), *group);
  if (::chmod(socketPath.c_str(), 0660) != 0) return Fail(error, "cannot set the mode of " + socketPath, errno);
  return true;
}

// The real uid, from getuid, must own the folder, and every group and other bit must be clear:
// 0700 passes, 0750 fails.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

bool EnsurePrivateFolder(const std::string& path, std::string* error) {
  // The parent is not made here, so a missing parent fails with ENOENT.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Fail(error, "cannot make " + path, errno);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Fail(error, "cannot read " + path, errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    if (error) *error = path + " is not a folder of this user";
    return false;
  }
  // Masking with 07777 includes the setuid, setgid and sticky bits, so for example a folder at
  // 01700 is also reset to 0700; chmod runs only when the mode differs.
  if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
    return Fail(error, "cannot set the mode of " + path, errno);
  return true;
}

}  // namespace platform::ipc
