/*
 * Builds the LIST or NLST text of one directory a piece per call of Next. The first call writes
 * the virtual lines for LIST and opens the directory. Open then picks a sorted read, with every
 * name copied into one block and sorted, or a rewound read in the file system's order. Each call
 * appends whole entry lines until about kPieceBytes have been added. Keep copies each piece for
 * the listing cache while it stays small enough, and End frees the directory and the names,
 * storing the kept text only for a listing read to its end.
 */
#include "engine/files/listing_build.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/files/listing_names.h"
#include "engine/state/dir_cache.h"

namespace ZORAD {

namespace {

// What an unsorted read lists first, in this order; a sorted read gets both from SortForListing
// instead.
constexpr std::string_view kDots[] = {".", ".."};

bool IsDots(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

CListingBuild::CListingBuild(CDirListing listing, std::string directory, Form form)
    : listing_(std::move(listing)), directory_(std::move(directory)), form_(form) {}

CListingBuild::~CListingBuild() = default;

bool CListingBuild::Next(std::string& text) {
  const size_t start = text.size();
  if (stage_ == Stage::kStart) {
    // Decided once: only LIST with a cache that is on keeps its text.
    keeping_ = form_ == Form::kList && listing_.cache_ != nullptr && listing_.cache_->IsEnabled();
    if (form_ == Form::kList) {
      listing_.AppendVirtualLinkLines(text, directory_);
      listing_.AppendVirtualDirLines(text, directory_);
    }
    // Lines already appended still go out with this call; End(false) stores nothing.
    if (!Open()) {
      // The virtual entries alone; an unreadable directory is not cached.
      End(false);
      return false;
    }
    // A sorted read already holds "." and ".." among its names, ranked first, so it skips kDots;
    // an unsorted one lists them here and drops the copies readdir returns.
    stage_ = sorted_ ? Stage::kEntries : Stage::kDots;
  }
  // Growth is measured from |start|, and a line is never cut, so a piece may pass kPieceBytes by
  // its last line.
  while (stage_ != Stage::kDone && text.size() - start < kPieceBytes) {
    if (stage_ == Stage::kDots) {
      if (nextDot_ < std::size(kDots)) {
        AppendEntry(text, kDots[nextDot_++]);
        continue;
      }
      stage_ = Stage::kEntries;
    }
    std::string_view name;
    if (!NextName(name)) {
      // Kept before End so that the final piece is in kept_ when End stores it.
      Keep(std::string_view(text).substr(start));
      End(true);
      return false;
    }
    if (!sorted_ && IsDots(name)) continue;
    AppendEntry(text, name);
  }
  Keep(std::string_view(text).substr(start));
  return stage_ != Stage::kDone;
}

bool CListingBuild::Open() {
  int error = 0;
  dir_ = platform::files::OpenDirectoryResolved(directory_, error);
  if (!dir_) return false;
  // The names are read for sorting while they fit; past that the directory
  // is read again from its start, in its own order.
  std::vector<std::pair<size_t, size_t>> spans;  // offset and length in names_
  size_t cost = 0;
  while (const dirent* entry = readdir(dir_.get())) {
    const size_t length = strlen(entry->d_name);
    // A 10-byte name costs 2 * 11 + 72 = 94 bytes.
    cost += 2 * (length + 1) + kBytesPerSortedName;
    // Past the bound the names read so far are dropped and the directory rewound, so the unsorted
    // read starts again at its first entry with sorted_ still false.
    if (cost > kMostSortedBytes) {
      std::string().swap(names_);
      rewinddir(dir_.get());
      return true;
    }
    spans.emplace_back(names_.size(), length);
    names_.append(entry->d_name, length + 1);
  }
  // names_ no longer grows: the views stay valid.
  order_.reserve(spans.size());
  // The views are made only now because appending to names_ may move its bytes.
  for (const auto& [offset, length] : spans) order_.emplace_back(names_.data() + offset, length);
  SortForListing(order_);
  sorted_ = true;
  return true;
}

bool CListingBuild::NextName(std::string_view& name) {
  if (sorted_) {
    if (nextName_ == order_.size()) return false;
    name = order_[nextName_++];
    return true;
  }
  const dirent* entry = readdir(dir_.get());
  if (entry == nullptr) return false;
  // Points into the dirent, valid only until the next readdir; AppendEntry uses it before then.
  name = std::string_view(entry->d_name);
  return true;
}

void CListingBuild::AppendEntry(std::string& text, std::string_view name) {
  const int fd = dirfd(dir_.get());
  if (form_ == Form::kList) {
    // The line ends only when AppendEntryLine wrote one.
    if (listing_.AppendEntryLine(text, fd, directory_, name, name, clock_)) text.append("\r\n");
    return;
  }
  if (listing_.IsHiddenName(name) || IsDots(name) || !FitsOnOneLine(name)) return;
  // Named as LIST shows it: a link to a file the account reaches is a file.
  struct stat info {};
  // An entry whose status cannot be read is left out of NLST.
  if (!listing_.ListedStatus(fd, directory_, name, info) || !S_ISREG(info.st_mode)) return;
  text.append(listing_.ShownName(name)).append("\r\n");
}

void CListingBuild::Keep(std::string_view added) {
  if (!keeping_) return;
  // With 1,000,000 bytes kept and a 65,536-byte piece, 1,065,536 passes 1,048,576: the text is
  // dropped and nothing more is kept, so the listing is not cached.
  if (kept_.size() + added.size() > kMostCachedBytes) {
    keeping_ = false;
    std::string().swap(kept_);
    return;
  }
  kept_.append(added);
}

void CListingBuild::End(bool complete) {
  stage_ = Stage::kDone;
  dir_.reset();
  // Swapping with empty ones frees their memory, which clear would keep.
  std::vector<std::string_view>().swap(order_);
  std::string().swap(names_);
  if (complete && keeping_) listing_.cache_->Store(listing_.options_.user, directory_, kept_);
  keeping_ = false;
  std::string().swap(kept_);
}

}  // namespace ZORAD
