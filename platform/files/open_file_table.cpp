/*
 * Keeps share-mode leases in a path-keyed map under one mutex: Acquire checks exclusive ancestors,
 * the path's own entry and, for exclusive leases, descendants, then records the lease in a
 * FileLease that calls back into Release once. Entries are erased when nothing holds them, so the
 * map's keys are only paths in use.
 */
#include "platform/files/open_file_table.h"

#include <utility>

namespace platform::files {

namespace {

// The beginning every path below |path| has.
std::string BelowPrefix(const std::string& path) { return path == "/" ? path : path + "/"; }

}  // namespace

// ---- FileLease ------------------------------------------------------------------

FileLease::FileLease(OpenFileTable* table, std::string path, ShareMode mode)
    : table_(table), path_(std::move(path)), mode_(mode) {}

FileLease::~FileLease() { Release(); }

FileLease::FileLease(FileLease&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), path_(std::move(other.path_)), mode_(other.mode_) {}

FileLease& FileLease::operator=(FileLease&& other) noexcept {
  if (this != &other) {
    Release();
    table_ = std::exchange(other.table_, nullptr);
    path_ = std::move(other.path_);
    mode_ = other.mode_;
  }
  return *this;
}

void FileLease::Release() {
  if (table_ == nullptr) return;
  // table_ is cleared before the call, so a second Release, the destructor afterwards or a
  // moved-from lease does nothing.
  std::exchange(table_, nullptr)->Release(path_, mode_);
}

// ---- OpenFileTable ----------------------------------------------------------------

OpenFileTable& OpenFileTable::Global() {
  static OpenFileTable table;
  return table;
}

bool OpenFileTable::AncestorIsExclusive(const std::string& path) const {
  // With no exclusive lease anywhere no ancestor can hold one, so the walk is skipped.
  if (exclusiveCount_ == 0) return false;
  // For "/srv/dir/f" this tries "/srv/dir", then "/srv", and stops at the slash at index 0; the
  // path itself is left to Acquire.
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
    auto found = entries_.find(path.substr(0, slash));
    if (found != entries_.end() && found->second.exclusive) return true;
  }
  // The loop never forms "/", so the root is checked apart; "/" itself has no ancestor.
  if (path != "/") {
    auto root = entries_.find("/");
    if (root != entries_.end() && root->second.exclusive) return true;
  }
  return false;
}

bool OpenFileTable::HasDescendant(const std::string& path) const {
  const std::string prefix = BelowPrefix(path);
  auto next = entries_.lower_bound(prefix);
  // Only for "/" can lower_bound land on the path itself, its prefix being "/" too; "/srv/dir."
  // sorts before "/srv/dir/" since '.' < '/', so it is never counted as below.
  if (next != entries_.end() && next->first == path) ++next;
  return next != entries_.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

FileLease OpenFileTable::Acquire(const std::string& path, ShareMode mode) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (AncestorIsExclusive(path)) return {};
  auto found = entries_.find(path);
  // Checking a copy means a refused lease never inserts an empty entry through operator[].
  const Entry current = found != entries_.end() ? found->second : Entry{};
  switch (mode) {
    case ShareMode::kRead:
      if (current.writer || current.exclusive) return {};
      break;
    case ShareMode::kWrite:
      if (current.readers > 0 || current.writer || current.exclusive) return {};
      break;
    case ShareMode::kExclusive:
      if (current.readers > 0 || current.writer || current.exclusive || HasDescendant(path)) return {};
      break;
  }
  Entry& entry = found != entries_.end() ? found->second : entries_[path];
  switch (mode) {
    case ShareMode::kRead:
      ++entry.readers;
      break;
    case ShareMode::kWrite:
      entry.writer = true;
      break;
    case ShareMode::kExclusive:
      entry.exclusive = true;
      ++exclusiveCount_;
      break;
  }
  return FileLease(this, path, mode);
}

void OpenFileTable::Release(const std::string& path, ShareMode mode) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = entries_.find(path);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  switch (mode) {
    case ShareMode::kRead:
      // exclusiveCount_ falls only when the flag was set, so it keeps counting the entries with
      // exclusive set.
      if (entry.readers > 0) --entry.readers;
      break;
    case ShareMode::kWrite:
      entry.writer = false;
      break;
    case ShareMode::kExclusive:
      if (entry.exclusive) --exclusiveCount_;
      entry.exclusive = false;
      break;
  }
  // Erasing idle entries keeps HasDescendant and InUseForTesting from seeing paths nobody holds.
  if (entry.readers == 0 && !entry.writer && !entry.exclusive) entries_.erase(found);
}

bool OpenFileTable::InUseForTesting(const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_.count(path) != 0 || HasDescendant(path);
}

}  // namespace platform::files
