#pragma once

// The Trash is bounded, so that what is deleted into it cannot fill a disk:
// each delete gives the file back to its account's quota while the file
// stays in the Trash, so an account that may write and delete would
// otherwise upload and delete until the disk was full. A Trash directory
// (trash.h) holds at most TrashBound::bytes of disk space (the blocks its
// items take) and TrashBound::items items; before an item goes in, the
// oldest items (by the time of their record, the time they were trashed)
// leave it for good until the new one fits. An item that alone is beyond
// the bound is not kept: the caller deletes it instead.
//
// What the Trash holds is the disk's to tell: a Trash directory is looked
// at whole the first time, again whenever its files/ folder has been
// changed since this process last looked (someone else trashed, restored
// or emptied; its modification time says so), and at the latest
// kTrashRecountSeconds after the last look (a change made in the same clock
// tick as one of this process leaves the time as it was). In between, the
// moves of this process keep the tally, so a delete costs a look at one
// folder, not a walk of the Trash.
//
// Thread-safe: the moves of one process into any Trash are serialised.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform::files {

struct TrashBound {
  uint64_t bytes = 0;
  size_t items = 0;
};

// The bound: at most 1 GiB, and at most a twentieth of the Trash's file
// system; at most 10000 items.
inline constexpr uint64_t kTrashMaxBytes = uint64_t{1} << 30;
inline constexpr unsigned kTrashMaxShareOfFileSystem = 20;
inline constexpr size_t kTrashMaxItems = 10000;
inline constexpr int kTrashRecountSeconds = 300;

// The bound of the Trash whose folder is open as |trash|.
TrashBound DefaultTrashBound(int trash);

// The disk space the entry |name| of the folder |folder| takes, with all
// it holds when it is a folder; no link followed.
uint64_t DiskBytes(int folder, const std::string& name);

// Room for one item in the Trash |directory| (its path, and its files/ and
// info/ folders open as |files| and |info|), held while the item moves in.
class TrashRoom {
 public:
  // Makes room for an item of |bytes| under |bound|: the oldest items leave.
  TrashRoom(const std::string& directory, int files, int info, uint64_t bytes, const TrashBound& bound);
  ~TrashRoom();
  TrashRoom(const TrashRoom&) = delete;
  TrashRoom& operator=(const TrashRoom&) = delete;

  // False when the item alone is beyond the bound (and no item left).
  bool Fits() const { return fits_; }
  // The item went in as files/|name|.
  void Took(const std::string& name);

 private:
  std::unique_lock<std::mutex> hold_;
  std::string directory_;
  int files_;
  int info_;
  uint64_t bytes_;
  bool fits_ = false;
};

}  // namespace platform::files
