#include "platform/files/trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "platform/files/no_replace_move.h"
#include "platform/files/resolved_access.h"
#include "platform/files/trash_info.h"
#include "platform/files/tree_removal.h"
#include "platform/files/write_all.h"

namespace platform::files {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr size_t kNameMax = 255;
constexpr std::string_view kInfoSuffix = ".trashinfo";
// Clashing names are tried as name.2, name.3, ... up to this number, then
// with random numbers, so that a name trashed very often stays cheap.
constexpr unsigned kSequentialNames = 100;
constexpr unsigned kRandomNames = 100;

std::string ParentOf(const std::string& absolute) {
  size_t slash = absolute.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return absolute.substr(0, slash);
}

std::string Child(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  std::string home = HomeDirectory();
  return home.empty() ? home : home + "/.local/share";
}

// The device of |path|, or of its nearest existing ancestor.
bool DeviceOfNearest(std::string path, dev_t& device) {
  for (;;) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      device = st.st_dev;
      return true;
    }
    if (errno != ENOENT || path == "/") return false;
    path = ParentOf(path);
  }
}

// The highest directory above |dir| (a resolved absolute path) that is still
// on |device|: the top directory of that file system.
std::string FileSystemTop(const std::string& dir, dev_t device) {
  std::string current = dir;
  while (current != "/") {
    std::string parent = ParentOf(current);
    struct stat st;
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    current = std::move(parent);
  }
  return current;
}

bool MakeDirectories(const std::string& path, mode_t mode) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Opens the Trash directory, creating it when missing. A $topdir Trash must
// be a real directory of our own: on a shared file system anyone could have
// made it first.
int OpenTrashDirectory(const TrashTarget& target) {
  if (!target.topdir) {
    if (!MakeDirectories(target.directory, 0700)) return -1;
    return ::open(target.directory.c_str(), kDirectoryFlags);
  }
  if (::mkdir(target.directory.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int fd = ::open(target.directory.c_str(), kDirectoryFlags | O_NOFOLLOW);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int OpenSubdirectory(int trashFd, const char* name) {
  if (::mkdirat(trashFd, name, 0700) != 0 && errno != EEXIST) return -1;
  return ::openat(trashFd, name, kDirectoryFlags | O_NOFOLLOW);
}

// |base| shortened (at a UTF-8 character boundary) and numbered so that its
// record's name still fits a file name.
std::string CandidateName(const std::string& base, unsigned number) {
  std::string suffix = number == 1 ? std::string() : "." + std::to_string(number);
  size_t room = kNameMax - kInfoSuffix.size() - suffix.size();
  if (base.size() <= room) return base + suffix;
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  return base.substr(0, cut) + suffix;
}

// Claims a name by creating its record; then moves the item under that name.
// Returns 0, EEXIST when the name is taken, or another errno.
int TryName(int sourceDir, const std::string& base, int filesDir, int infoDir, const std::string& name,
            const std::string& record) {
  const std::string info = name + std::string(kInfoSuffix);
  int fd = ::openat(infoDir, info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  bool written = WriteAll(fd, record);
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && written) written = false, error = errno;
  if (written) error = RenameAtWithoutReplacing(sourceDir, base, filesDir, name);
  if (error != 0) ::unlinkat(infoDir, info.c_str(), 0);
  return error;
}

// Deletes the item |base| of |source| (|item| by its path) for good.
bool DeleteForGood(int source, const std::string& base, const std::string& item) {
  struct stat status {};
  if (::fstatat(source, base.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(status.st_mode)) return RemoveTree(item);
  return ::unlinkat(source, base.c_str(), 0) == 0;
}

}  // namespace

std::optional<TrashTarget> FindTrashFor(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return std::nullopt;
  const std::string trimmed = path.substr(0, end + 1);
  size_t slash = trimmed.rfind('/');
  const std::string base = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
  if (base == "." || base == "..") return std::nullopt;

  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  const std::string parent = resolved;
  std::free(resolved);

  TrashTarget target;
  target.item = Child(parent, base);
  struct stat st;
  if (::lstat(target.item.c_str(), &st) != 0) return std::nullopt;

  const std::string dataHome = DataHome();
  dev_t homeDevice;
  if (!dataHome.empty() && DeviceOfNearest(dataHome + "/Trash", homeDevice) && homeDevice == st.st_dev) {
    target.directory = dataHome + "/Trash";
    target.recordedPath = target.item;
    return target;
  }
  const std::string top = FileSystemTop(parent, st.st_dev);
  target.directory = Child(top, ".Trash-" + std::to_string(::geteuid()));
  target.recordedPath = top == "/" ? target.item.substr(1) : target.item.substr(top.size() + 1);
  target.topdir = true;
  return target;
}

bool MoveIntoTrash(const TrashTarget& target, std::optional<TrashBound> bound) {
  Descriptor trash(OpenTrashDirectory(target));
  if (!trash.valid()) return false;
  Descriptor files(OpenSubdirectory(trash.get(), "files"));
  Descriptor info(OpenSubdirectory(trash.get(), "info"));
  int error = 0;
  Descriptor source = OpenResolved(ParentOf(target.item), O_PATH | O_DIRECTORY, 0, error);
  if (!files.valid() || !info.valid() || !source.valid()) return false;

  const std::string base = target.item.substr(target.item.rfind('/') + 1);
  TrashRoom room(target.directory, files.get(), info.get(), DiskBytes(source.get(), base),
                 bound ? *bound : DefaultTrashBound(trash.get()));
  if (!room.Fits()) return DeleteForGood(source.get(), base, target.item);
  const std::string record = TrashInfoText(target.recordedPath, std::time(nullptr));
  std::optional<std::mt19937> random;
  for (unsigned attempt = 1; attempt <= kSequentialNames + kRandomNames; ++attempt) {
    unsigned number = attempt;
    if (attempt > kSequentialNames) {
      if (!random) random.emplace(std::random_device{}());
      number = kSequentialNames + 1 + (*random)() % 1000000000u;
    }
    const std::string name = CandidateName(base, number);
    int error = TryName(source.get(), base, files.get(), info.get(), name, record);
    if (error == 0) {
      room.Took(name);
      return true;
    }
    if (error != EEXIST) return false;
  }
  return false;
}

bool MoveToTrash(const std::string& path, std::optional<TrashBound> bound) {
  std::optional<TrashTarget> target = FindTrashFor(path);
  // A resolved path whose folder now resolves elsewhere has changed since
  // it was judged: nothing is moved.
  const size_t end = path.find_last_not_of('/');
  if (!target || (path.front() == '/' && target->item != path.substr(0, end + 1))) return false;
  return MoveIntoTrash(*target, bound);
}

}  // namespace platform::files
