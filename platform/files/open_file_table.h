#pragma once

// Share modes: the engine's own table of the files it has open, so that
// its sessions keep the rules a file system with share modes would keep:
//  - readers share a file with other readers;
//  - a writer has the file to itself: no reader and no other writer;
//  - a file that is open cannot be deleted or renamed, and a directory that
//    holds an open file (at any depth) cannot be removed or renamed;
//  - while an entry is being deleted, renamed or removed, nothing at or
//    below it can be opened.
// Every open, delete, rename and removal takes a lease first and keeps it
// until it is done; a lease the rules refuse comes back empty and the
// command is refused.
//
// Paths are the keys: the resolved real path of a file that is opened
// (real_path.h), the entry path of one that is deleted or renamed
// (entry_path.h); for a regular file the two are the same. The table knows
// only the engine's own opens: other processes are not seen.
//
// Cost: a lease is O(log n + depth) in the n leases held; the table holds
// one entry per path in use. Thread-safe (one leaf lock).

#include <map>
#include <mutex>
#include <string>

namespace platform::files {

enum class ShareMode {
  kRead,       // an open for reading
  kWrite,      // an open for writing or appending
  kExclusive,  // a delete, rename or removal of the entry and all below it
};

class OpenFileTable;

// Holds one lease until it is destroyed or released. Movable, not
// copyable. An empty lease (refused, moved from, released) holds nothing.
class FileLease {
 public:
  FileLease() = default;
  ~FileLease();
  FileLease(FileLease&& other) noexcept;
  FileLease& operator=(FileLease&& other) noexcept;
  FileLease(const FileLease&) = delete;
  FileLease& operator=(const FileLease&) = delete;

  explicit operator bool() const { return table_ != nullptr; }
  const std::string& path() const { return path_; }
  // Gives the lease back now.
  void Release();

 private:
  friend class OpenFileTable;
  FileLease(OpenFileTable* table, std::string path, ShareMode mode);

  OpenFileTable* table_ = nullptr;
  std::string path_;
  ShareMode mode_ = ShareMode::kRead;
};

class OpenFileTable {
 public:
  OpenFileTable() = default;
  // Every lease must be gone first.
  ~OpenFileTable() = default;
  OpenFileTable(const OpenFileTable&) = delete;
  OpenFileTable& operator=(const OpenFileTable&) = delete;

  // The table the whole process shares.
  static OpenFileTable& Global();

  // A lease on the absolute |path| in |mode|, or an empty lease when the
  // rules refuse it.
  FileLease Acquire(const std::string& path, ShareMode mode);

  // Whether anything holds a lease at |path| or below it.
  bool InUseForTesting(const std::string& path);

 private:
  friend class FileLease;

  struct Entry {
    unsigned readers = 0;
    bool writer = false;
    bool exclusive = false;
  };

  void Release(const std::string& path, ShareMode mode);
  bool AncestorIsExclusive(const std::string& path) const;
  bool HasDescendant(const std::string& path) const;

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  unsigned exclusiveCount_ = 0;  // entries with exclusive set
};

}  // namespace platform::files
