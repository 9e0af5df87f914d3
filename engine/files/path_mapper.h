#pragma once

// CPathMapper maps FTP paths to real paths and back for one account, from
// the account's home directory, virtual links and virtual directories as
// they are at the moment (the file commands build one for every command, so
// a configuration change applies to the next command).
//
// FTP path to real path (MapPath), on the canonical form of ftp_path.h:
//  1. the root is the home directory;
//  2. when the last component is the name of a virtual link, the answer is
//     the link's target: a link answers for its name in every directory;
//  3. when the first of two or more components names a link, the path
//     continues below the link's target;
//  4. else the path continues below the home directory;
//  5. then virtual directories are applied (MapVirtualDir): an item whose
//     virtual path (mapped-to path + "/" + virtual name) is the path or a
//     whole-component beginning of it, compared without regard to case,
//     replaces that beginning by its real path; the first item in order
//     wins, and the result is looked at again, so that directories mapped
//     into other virtual directories resolve through each other.
// Link names compare without regard to case; the first link in order with
// a target wins. Real paths come out lexical: letter case as the client
// wrote it below the configured directories, symbolic links not followed;
// the file commands then resolve letter case on the disk.
//
// Real path back to an FTP path (RealToFtpPath), for the current directory
// after CWD and CDUP: the home directory is "/"; a path at or below a
// link's target becomes "/" + the link's name + the rest; else virtual
// directories are undone (ReverseVirtualDir) until the path lies in the
// home directory, whose part is then dropped. A path that ends outside the
// home directory has no FTP path: the answer is empty.
//
// Bounded work: virtual directories that map into themselves would repeat
// the substitution without end, so at most kMaxSubstitutions are made in
// either direction; a path that needs more is refused. Each step is linear
// in the number of items.
//
// A CPathMapper is immutable and touches no disk; it may be shared between
// threads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config/virtual_dir.h"
#include "engine/config/virtual_link.h"

namespace ZORAD {

class CPathMapper {
 public:
  static constexpr int kMaxSubstitutions = 32;

  // |home| is the account's resolved home directory (empty: no home, and
  // nothing maps); |links| and |dirs| in the order of the account and then
  // its group, configured directories before derived ones.
  CPathMapper(std::string home, std::vector<CVLinkItem> links, std::vector<CVDirItem> dirs);

  // The real path of |ftpPath| (any spelling; it is normalised here);
  // nullopt when it is refused (ftp_path.h), when there is no home, or when
  // the virtual directories do not settle.
  std::optional<std::string> MapPath(std::string_view ftpPath) const;

  // Step 5 of MapPath on a real path; nullopt when it does not settle.
  std::optional<std::string> MapVirtualDir(std::string realPath) const;

  // The FTP path of the real path |realPath| (compared exactly: the caller
  // gives it in its on-disk spelling); empty when it has none.
  std::string RealToFtpPath(std::string_view realPath) const;

  // |realPath| with virtual directories undone until it lies in the home
  // directory or no item applies; nullopt when it does not settle.
  std::optional<std::string> ReverseVirtualDir(std::string realPath) const;

  // The first link named |name| that leads somewhere; null when none.
  const CVLinkItem* FindLink(std::string_view name) const;

 private:
  bool InHome(std::string_view realPath) const;

  std::string home_;
  std::vector<CVLinkItem> links_;
  std::vector<CVDirItem> dirs_;
};

}  // namespace ZORAD
