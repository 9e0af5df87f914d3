#pragma once

// CListingBuild makes the LIST or NLST text of one real directory a piece
// at a time (CDirListing says what the lines are), so that neither the text
// nor the time of a listing is ever taken in one go: each call of Next adds
// about a piece of whole lines, and the build keeps its place in the
// directory between calls, which may be made on different threads one after
// another.
//
// Order: a directory whose names take at most kMostSortedBytes to sort
// (each its bytes and NUL twice, the names and their folded keys, and
// kBytesPerSortedName) is listed in listing order (listing_names.h); a
// bigger one in the order the file system gives its entries, "." and ".."
// first. So the memory one listing takes is
// bounded whatever the directory holds: its names up to that bound, the
// piece being made, and for LIST the text kept for the listing cache, which
// is given up past kMostCachedBytes (such a listing is not cached).
//
// A LIST text that was read whole goes to the listing cache (when it is on,
// and the text is small enough); NLST never uses it.
//
// Reading the directory blocks: Next is called on the blocking pool.
//
// Not thread-safe: one caller at a time.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/dir_listing.h"
#include "engine/files/listing_time.h"
#include "platform/files/resolved_access.h"

namespace ZORAD {

class CListingBuild {
 public:
  enum class Form { kList, kNames };

  // How much text one call of Next adds at least (unless the listing ends):
  // big enough that a piece fills a send, small enough that the first one
  // comes soon and a stop is seen within moments.
  static constexpr size_t kPieceBytes = 64 * 1024;
  static constexpr size_t kMostSortedBytes = 4 * 1024 * 1024;
  // What sorting costs for each name beyond its bytes: its place in the
  // block, its view and its key.
  static constexpr size_t kBytesPerSortedName = 72;
  static constexpr size_t kMostCachedBytes = 1024 * 1024;

  CListingBuild(CDirListing listing, std::string directory, Form form);
  ~CListingBuild();
  CListingBuild(const CListingBuild&) = delete;
  CListingBuild& operator=(const CListingBuild&) = delete;

  // Appends the next lines to |text|, whole lines, until it has grown by
  // kPieceBytes or the listing has ended. False once it has ended (the last
  // lines may have come with that call).
  bool Next(std::string& text);

  // Whether the listing was made in listing order (false: in the file
  // system's), known once Next has been called.
  bool SortedForTesting() const { return sorted_; }

 private:
  enum class Stage { kStart, kDots, kEntries, kDone };

  // Opens the directory and reads its names for sorting while they fit;
  // false when it cannot be read.
  bool Open();
  // The next entry's name (followed by a NUL in memory), or false at the
  // end.
  bool NextName(std::string_view& name);
  // Appends the line of |name|, when it is listed.
  void AppendEntry(std::string& text, std::string_view name);
  // Keeps |added| for the listing cache while it stays small enough.
  void Keep(std::string_view added);
  void End(bool complete);

  CDirListing listing_;
  const std::string directory_;
  const Form form_;
  Stage stage_ = Stage::kStart;
  platform::files::DirStream dir_;
  CListingTime clock_;
  bool sorted_ = false;
  // Sorted: the names in one block, each followed by its NUL, and their
  // views in listing order.
  std::string names_;
  std::vector<std::string_view> order_;
  size_t nextName_ = 0;
  size_t nextDot_ = 0;  // unsorted: "." and ".." listed so far
  bool keeping_ = false;
  std::string kept_;
};

}  // namespace ZORAD
