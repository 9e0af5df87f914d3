#pragma once

// CDirAccess is the <diraccess> item of a user or group: directories, each
// with a set of rights, written as letters in front of a comma:
//
//   <diraccess>
//   <access>RLI,$(HOME)</access>
//   <access>RWDALMVI,/srv/ftp/incoming</access>
//   </diraccess>
//
// Rights are judged on resolved real paths (platform/files/real_path.h):
// letter case resolved and symbolic links, "." and ".." followed, so a link
// inside a directory is judged where it leads. The configured directories
// are resolved the same way when they are loaded (and again when the home
// directory is set); after that paths compare exactly.
//
// How a right is decided for a path: the right L concerns the path itself,
// every other right the directory that holds the path. When that directory
// has an entry of its own, the first such entry alone decides. Otherwise
// the first entry met on the way up decides, and it grants only when it
// has both the right and I (inherit).
//
// A placeholder "$(HOME)" in a directory stands for the account's home
// directory once ExpandHome has set it. Without a usable home (empty or
// relative) such entries name nothing and grant nothing; they are never
// taken as the root.
//
// Thread safety: a CDirAccess is a value. It is changed only by Load,
// ExpandHome and assignment, while its owner builds a new account
// configuration that no other thread sees yet; afterwards it is immutable
// and every const member may be called from any number of threads. It has
// no runtime state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/conf_unit.h"

namespace ZORAD {

// The right bits.
namespace DirRight {
constexpr uint32_t kRead = 0x80;
constexpr uint32_t kWrite = 0x40;
constexpr uint32_t kDelete = 0x20;
constexpr uint32_t kAppend = 0x10;
constexpr uint32_t kList = 0x08;
constexpr uint32_t kMakeDir = 0x04;
constexpr uint32_t kView = 0x02;
constexpr uint32_t kInherit = 0x01;
}  // namespace DirRight

// The bits of the capital letters R, W, D, A, L, M, V and I found anywhere
// in |text|; every other character (lower-case letters included) ignored.
uint32_t RightsFromLetters(std::string_view text);
// The letters of the set bits in the order R, W, D, A, L, M, V, I.
std::string LettersFromRights(uint32_t rights);

struct CDirAccessEntry {
  // The resolved directory the entry applies to; empty when it names
  // nothing (a relative path, or "$(HOME)" without a usable home).
  std::string path;
  // The directory exactly as read, "$(HOME)" unexpanded; what is saved.
  std::string text;
  uint32_t rights = 0;
  // The letters as read. Saved in place of the (empty) letters of an entry
  // without rights, which would otherwise not load again: such an entry
  // still decides alone for its directory, refusing everything there.
  std::string letters;

  // Reads "letters,directory" (further commas belong to the directory).
  // False, and the entry unchanged, unless the first comma has at least one
  // character on each side. |path| is left for the owner to set.
  bool Parse(std::string_view entry);
};

class CDirAccess : public CConfUnit {
 public:
  CDirAccess() = default;

  // Appends an entry for every valid child named "access"; other children
  // and invalid texts are skipped. Entries holding "$(HOME)" name nothing
  // until ExpandHome.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  // Sets every entry's path from its text with "$(HOME)" replaced by
  // |home|, then resolved. An empty or relative |home| leaves the entries
  // that use it naming nothing.
  void ExpandHome(const std::string& home);

  // Whether this list grants |right| for |path| (resolved here; a path that
  // does not resolve is refused). Equal to CheckDirectoryRight of
  // DecidingDirectory; callers that ask several lists about one path
  // resolve once and use those two.
  bool CheckAccessForTesting(uint32_t right, const std::string& path) const;

  // The resolved directory whose entries decide |right| for |path|: the
  // path itself for L, else the directory holding it (which must exist;
  // the entry itself may not). nullopt when it cannot be resolved.
  static std::optional<std::string> DecidingDirectory(uint32_t right, const std::string& path);
  // The same for an entry whose path is already resolved (or, for one
  // about to be made, whose folder is): the path itself for L, else its
  // folder; not resolved again.
  static std::optional<std::string> DecidingDirectoryOfResolved(uint32_t right, const std::string& resolved);
  // Whether this list grants |right| in |directory|, a resolved directory
  // from DecidingDirectory.
  bool CheckDirectoryRight(uint32_t right, const std::string& directory) const;

  // The rights of the first entry for exactly |directory|, or -1.
  int GetExactRights(const std::string& directory) const;
  // The rights of the nearest entry above |directory|, 0 when none.
  uint32_t GetInheritedRights(const std::string& directory) const;

  const std::vector<CDirAccessEntry>& GetEntries() const { return entries_; }

 private:
  void RebuildIndex();

  std::vector<CDirAccessEntry> entries_;
  // path -> rights of the first entry with that path.
  std::unordered_map<std::string, uint32_t> firstRights_;
};

}  // namespace ZORAD
