#pragma once

// CVirtualDir is the <virtualdir> item of a user or group: directories that
// stand, under a virtual name, inside another directory (the mapped-to
// path) and lead to a real directory elsewhere.
//
//   <virtualdir>
//   <vdir>
//   <realpath>/srv/data</realpath>
//   <mappedtopath>$(HOME)/pub</mappedtopath>
//   <virtualname>data</virtualname>
//   <visibleinlist>1</visibleinlist>
//   <showaslink>0</showaslink>
//   </vdir>
//   </virtualdir>
//
// Besides the configured items, AddAccessDirs derives one hidden item for
// every directory of the account's rights that lies outside its home, named
// "vdir_" + the directory's last component and standing directly in the
// home, so that such a directory can be reached at all. Derived items are
// never saved.
//
// Paths: the real path and the mapped-to path are resolved when loaded (and
// the mapped-to path again when the home is set; "$(HOME)" stands for it).
// The texts as read are what is saved. An item whose real path, mapped-to
// path or virtual name is empty (a relative path, "$(HOME)" without a usable
// home, a missing leaf) leads nowhere and matches no path.
//
// Matching (MapPath): a path reaches an item when it is the item's virtual
// path (mapped-to path + "/" + virtual name) or lies below it, at whole
// components only ("vdir_pub" never matches "vdir_pub00"), compared without
// regard to case, since the path carries the client's spelling.
//
// Thread safety: CVirtualDir and CVDirItem are values. They are changed
// only by Load, AddAccessDirs, ExpandHome and assignment, while their owner
// builds a new account configuration that no other thread sees yet;
// afterwards they are immutable and every const member may be called from
// any number of threads. They have no runtime state.

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/conf_unit.h"

namespace ZORAD {

class CDirAccess;

class CVDirItem : public CConfUnit {
 public:
  // Empty texts (leading nowhere), listed, shown as a directory.
  CVDirItem() = default;

  // An element without children gives an empty real path. A missing
  // <mappedtopath> leaves its text as it was and the mapped-to path empty;
  // a missing <visibleinlist> means listed, a missing <showaslink> means
  // shown as a directory.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  // Sets the mapped-to path from its text with "$(HOME)" replaced by |home|.
  void ExpandHome(const std::string& home);

  // The resolved real directory; empty when it names nothing.
  const std::string& GetRealPath() const { return realPath_; }
  // The resolved directory the item stands in; empty when it names nothing.
  const std::string& GetMappedPath() const { return mappedPath_; }
  // The mapped-to text as read, "$(HOME)" unexpanded.
  const std::string& GetVirtualName() const { return virtualName_; }
  bool IsVisibleInList() const { return visibleInList_; }
  bool ShowAsLink() const { return showAsLink_; }

  // Whether the item leads anywhere (real path, mapped-to path and virtual
  // name all set).
  bool IsUsable() const;
  // The mapped-to path + "/" + the virtual name; empty when not usable.
  std::string GetVirtualPath() const;

  // When |path| is the virtual path or lies below it (whole components,
  // without regard to case): true, and |out| = the real path + the rest of
  // |path|. False, |out| untouched, otherwise or when not usable.
  bool MapPath(std::string_view path, std::string& out) const;
  // The way back, for a resolved real path: when |realPath| is the item's
  // real path or lies below it (exact comparison), true and |out| = the
  // virtual path + the rest. False, |out| untouched, otherwise.
  bool UnmapPath(std::string_view realPath, std::string& out) const;

 private:
  friend class CVirtualDir;

  std::string realPathText_;  // the engine form of the text as read; saved
  std::string realPath_;
  std::string mappedPath_;
  std::string mappedToPath_;
  std::string virtualName_;
  bool visibleInList_ = true;
  bool showAsLink_ = false;
};

class CVirtualDir : public CConfUnit {
 public:
  CVirtualDir() = default;

  // Every child, whatever its name, becomes a configured item, in order.
  void Load(const XmlNode& element) override;
  // The configured items only.
  std::string Save() const override;

  // Rebuilds the derived items from |rights| (its paths already expanded)
  // for the account whose home directory is |home|. Entries that use
  // "$(HOME)", name nothing, or are the home or lie below it are skipped.
  // Names clashing without regard to case get "00", "01", ... appended.
  void AddAccessDirs(const CDirAccess& rights, const std::string& home);
  // CVDirItem::ExpandHome for every item of both lists.
  void ExpandHome(const std::string& home);

  const std::vector<CVDirItem>& GetVDirs() const { return vdirs_; }
  const std::vector<CVDirItem>& GetAccessDirs() const { return accessDirs_; }

 private:
  std::vector<CVDirItem> vdirs_;
  std::vector<CVDirItem> accessDirs_;
};

}  // namespace ZORAD
