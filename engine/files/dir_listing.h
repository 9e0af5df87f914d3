#pragma once

// CDirListing builds the texts of LIST, NLST and STAT with a path for one
// account: ls-style lines with fixed owner, group and permissions for
// LIST, bare file names for NLST.
//
// LIST of a directory: the account's virtual links (none inside a linked
// tree), then its visible virtual directories standing in that directory,
// then the directory's entries, "." and ".." included, in listing order
// (listing_names.h). Lines:
//   "-rw-rw-rw-   1 user     group  %12llu Mon dd hh:mm name"  this year
//   "drwxrwxrwx   1 user     group  %12llu Mon dd  yyyy name"  other years
// with "lrwxrwxrwx" for a virtual link or a virtual directory shown as a
// link; times are local; directories show size 0; names are lower-cased
// when the server says so. Hidden entries (names starting with '.', except
// "." and "..") are left out unless the account may see them.
//
// Every entry shown is one the file commands can act on under that name:
//  - a symbolic link (this platform's shortcut) has no content of its own:
//    it is shown with its target's type, time and size under its own name,
//    whatever resolvelinkfile says, and left out when it leads nowhere or
//    where the account's rights do not reach (Options::reaches);
//  - only regular files and directories are shown: named pipes, sockets
//    and devices cannot be transferred;
//  - names holding a line break are never shown (listing_names.h).
//
// Directories and files are given as resolved real paths and read through
// platform/files/resolved_access.h, following nothing: a folder swapped for
// a link after the caller's judgement reads as unreadable.
//
// A directory's texts are made a piece at a time by CListingBuild
// (listing_build.h), which also says in what order and with how much
// memory. LIST texts of directories are kept in the server's listing cache
// under (account, real directory); NLST never uses the cache. Whoever
// changes a directory (upload, delete, rename, MKD) drops its cached
// listing with CDirCache::DropDirectory.
//
// Cost: one pass over the directory (readdir plus one stat per entry):
// linear in the entries; every line is appended in place to the piece being
// made, with no allocation or printf per entry.
//
// Reading a directory is blocking file-system work: the control connection
// has it done on the blocking pool (blocking_pool.h), never on an I/O
// thread.
//
// Thread safety: an object is immutable after construction; the cache takes
// its own lock.

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config/virtual_dir.h"
#include "engine/config/virtual_link.h"
#include "engine/files/listing_time.h"

namespace ZORAD {

class CDirCache;

class CDirListing {
 public:
  struct Options {
    std::string user;  // the cache key's account part
    bool showHidden = false;
    bool lowerCase = false;
    // Whether the account's rights reach the resolved real path that a
    // symbolic link of the directory leads to (called for links only, on
    // the calling thread); unset: every link that leads somewhere is shown.
    std::function<bool(const std::string& resolved)> reaches;
    std::vector<CVLinkItem> links;
    std::vector<CVDirItem> dirs;
  };

  // |cache| may be null (no caching); it is kept for the object's life (a
  // listing may outlive a change of the configuration that held it). |now|
  // is the moment the current year is taken from (0: the clock).
  CDirListing(Options options, std::shared_ptr<CDirCache> cache, time_t now = 0);

  // The LIST text of |directory| when the cache holds it fresh; false
  // (nothing read from the disk) otherwise.
  bool CachedDirectory(const std::string& directory, std::string& text) const;
  // The LIST line of the real file |path| with its line end, under the
  // name |shown| (a link's own name when |path| is what it leads to; the
  // file's name when empty); an empty text when it does not exist; just
  // the line end when it is hidden.
  std::string ListFile(const std::string& path, std::string_view shown = {}) const;

  // Whether the directory whose status is |info| holds so many entries
  // that reading it takes long enough to keep others waiting. Judged by
  // the directory's own size, which grows with its entries on the usual
  // file systems (ext4 and XFS blocks, tmpfs and btrfs entry sizes).
  static bool IsLargeDirectory(const struct stat& info);

  // One LIST line without its line end.
  static std::string FormatLineForTesting(std::string_view permissions, uint64_t size, time_t modified,
                                          std::string_view name, int currentYear);

  static constexpr std::string_view kFilePermissions = "-rw-rw-rw-   1 user     group ";
  static constexpr std::string_view kDirPermissions = "drwxrwxrwx   1 user     group ";
  static constexpr std::string_view kLinkPermissions = "lrwxrwxrwx   1 user     group ";

 private:
  // Makes a directory's texts: the LIST lines of its entries, the NLST
  // names (the names of what LIST shows as a plain file: no directories,
  // but a symbolic link to a file the account reaches, since RETR of that
  // name works; hidden ones only when allowed).
  friend class CListingBuild;

  // The status |name| of |directory| is listed with: a symbolic link's
  // target's, and only when the link leads somewhere the account's rights
  // reach. False: the entry is not listed.
  bool ListedStatus(int directoryFd, const std::string& directory, std::string_view name, struct stat& info) const;

  // One LIST line without its line end, appended to |out|; |name| is
  // lower-cased when |lowerCase|.
  static void AppendLine(std::string& out, std::string_view permissions, uint64_t size,
                         const CListingTime::Fields& time, std::string_view name, bool lowerCase, int currentYear);
  // Appends the line of entry |name| of the open directory |directoryFd|,
  // the real directory |directory|; false (nothing appended) when it is
  // left out. The line names it |shown|.
  // |name| must be followed by a NUL in memory.
  bool AppendEntryLine(std::string& out, int directoryFd, const std::string& directory, std::string_view name,
                       std::string_view shown, CListingTime& clock) const;
  void AppendVirtualLinkLines(std::string& out, const std::string& directory) const;
  void AppendVirtualDirLines(std::string& out, const std::string& directory) const;
  // Appends the line of a virtual entry standing for the directory
  // |target|; false when the target is not an existing directory.
  bool AppendVirtualEntryLine(std::string& out, const std::string& name, const std::string& target,
                              bool asLink) const;
  bool IsHiddenName(std::string_view name) const;
  std::string ShownName(std::string_view name) const;

  Options options_;
  std::shared_ptr<CDirCache> cache_;
  int currentYear_;
};

}  // namespace ZORAD
