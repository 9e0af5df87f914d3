#include "platform/files/trash_bound.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <utility>

#include "platform/files/tree_removal.h"

namespace platform::files {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Descriptors a walk of one item keeps open at most.
constexpr int kWalkDescriptors = 16;

using Clock = std::chrono::steady_clock;
// When an item was trashed, in nanoseconds; ties are broken by its name.
using Age = std::pair<int64_t, std::string>;

int64_t Nanoseconds(const struct timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; }

// What this process knows a Trash directory holds.
struct Ledger {
  bool counted = false;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t changed = 0;  // files/'s modification time when last looked at
  Clock::time_point countedAt;
  std::map<std::string, std::pair<uint64_t, int64_t>> items;  // name: bytes, age
  std::set<Age> byAge;
  uint64_t bytes = 0;

  void Add(const std::string& name, uint64_t size, int64_t age) {
    items[name] = {size, age};
    byAge.emplace(age, name);
    bytes += size;
  }
  void Remove(const std::string& name) {
    const auto found = items.find(name);
    if (found == items.end()) return;
    bytes -= std::min(bytes, found->second.first);
    byAge.erase(Age(found->second.second, name));
    items.erase(found);
  }
};

std::mutex g_mutex;  // guards the ledgers, and serialises the moves

std::map<std::string, Ledger>& Ledgers() {
  static std::map<std::string, Ledger> ledgers;
  return ledgers;
}

thread_local uint64_t t_walked = 0;

int CountEntry(const char*, const struct stat* info, int kind, struct FTW*) {
  if (kind != FTW_NS) t_walked += static_cast<uint64_t>(info->st_blocks) * 512;
  return 0;
}

// When the item |name| was trashed: its record's time, else its own.
int64_t AgeOf(int files, int info, const std::string& name) {
  struct stat look {};
  if (::fstatat(info, (name + std::string(kInfoSuffix)).c_str(), &look, AT_SYMLINK_NOFOLLOW) == 0)
    return Nanoseconds(look.st_mtim);
  if (::fstatat(files, name.c_str(), &look, AT_SYMLINK_NOFOLLOW) == 0) return Nanoseconds(look.st_ctim);
  return 0;
}

// Counts what files/ holds now.
void Recount(Ledger& ledger, int files, int info) {
  ledger.items.clear();
  ledger.byAge.clear();
  ledger.bytes = 0;
  const int listing = ::openat(files, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = listing < 0 ? nullptr : ::fdopendir(listing);
  if (folder == nullptr) {
    if (listing >= 0) ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    ledger.Add(name, DiskBytes(files, name), AgeOf(files, info, name));
  }
  ::closedir(folder);
}

// Notes files/'s state now, as what this process last saw.
void Remember(Ledger& ledger, int files) {
  struct stat folder {};
  if (::fstat(files, &folder) != 0) return;
  ledger.device = folder.st_dev;
  ledger.inode = folder.st_ino;
  ledger.changed = Nanoseconds(folder.st_mtim);
}

bool IsStale(const Ledger& ledger, int files) {
  struct stat folder {};
  if (!ledger.counted || ::fstat(files, &folder) != 0) return true;
  return folder.st_dev != ledger.device || folder.st_ino != ledger.inode ||
         Nanoseconds(folder.st_mtim) != ledger.changed ||
         Clock::now() - ledger.countedAt >= std::chrono::seconds(kTrashRecountSeconds);
}

// Removes the item |name| and its record for good.
void Discard(const std::string& directory, int files, int info, const std::string& name) {
  struct stat item {};
  if (::fstatat(files, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(item.st_mode)) {
      RemoveTree(directory + "/files/" + name);
    } else {
      ::unlinkat(files, name.c_str(), 0);
    }
  }
  ::unlinkat(info, (name + std::string(kInfoSuffix)).c_str(), 0);
}

}  // namespace

TrashBound DefaultTrashBound(int trash) {
  TrashBound bound{kTrashMaxBytes, kTrashMaxItems};
  struct statvfs fileSystem {};
  if (::fstatvfs(trash, &fileSystem) == 0) {
    const uint64_t size = uint64_t{fileSystem.f_blocks} * fileSystem.f_frsize;
    bound.bytes = std::min(bound.bytes, size / kTrashMaxShareOfFileSystem);
  }
  return bound;
}

uint64_t DiskBytes(int folder, const std::string& name) {
  struct stat item {};
  if (::fstatat(folder, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (!S_ISDIR(item.st_mode)) return static_cast<uint64_t>(item.st_blocks) * 512;
  // The folder by its descriptor's name, walked without following links.
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  t_walked = 0;
  if (::nftw(path.c_str(), CountEntry, kWalkDescriptors, FTW_PHYS) != 0)
    return static_cast<uint64_t>(item.st_blocks) * 512;
  return t_walked;
}

TrashRoom::TrashRoom(const std::string& directory, int files, int info, uint64_t bytes, const TrashBound& bound)
    : hold_(g_mutex), directory_(directory), files_(files), info_(info), bytes_(bytes) {
  Ledger& ledger = Ledgers()[directory_];
  if (IsStale(ledger, files_)) {
    Recount(ledger, files_, info_);
    ledger.counted = true;
    ledger.countedAt = Clock::now();
  }
  fits_ = bytes_ <= bound.bytes && bound.items > 0;
  if (fits_) {
    while (!ledger.byAge.empty() && (ledger.bytes + bytes_ > bound.bytes || ledger.items.size() + 1 > bound.items)) {
      const std::string oldest = ledger.byAge.begin()->second;
      Discard(directory_, files_, info_, oldest);
      ledger.Remove(oldest);
    }
  }
  Remember(ledger, files_);
}

TrashRoom::~TrashRoom() = default;

void TrashRoom::Took(const std::string& name) {
  Ledger& ledger = Ledgers()[directory_];
  // Within one tick of the file system's clock, the order of the moves.
  const int64_t newest = ledger.byAge.empty() ? 0 : ledger.byAge.rbegin()->first + 1;
  ledger.Add(name, bytes_, std::max(AgeOf(files_, info_, name), newest));
  Remember(ledger, files_);
}

}  // namespace platform::files
