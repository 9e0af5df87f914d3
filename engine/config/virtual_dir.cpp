/*
 * Reads and writes the <virtualdir> list and translates paths between virtual and real form. Each
 * vdir item maps a virtual name under a mapped path onto a real directory. CVirtualDir also
 * derives hidden items, mapped under the home macro, from directory rights that lie outside the
 * home. The calls go in this order: Load, then AddAccessDirs, then ExpandHome. A derived item gets
 * its mapped path only in ExpandHome, and until then IsUsable is false for it.
 */
#include "engine/config/virtual_dir.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "engine/base/engine_util.h"
#include "engine/base/leaf_reader.h"
#include "engine/config/configured_path.h"
#include "engine/config/dir_access.h"
#include "platform/files/case_fold.h"
#include "platform/files/path_components.h"

namespace ZORAD {

namespace {

// |base| followed by |rest|, a path tail that may or may not begin with '/'.
std::string JoinRest(const std::string& base, std::string_view rest) {
  // For example, base "/srv" and rest "x" give "/srv/x", and base "/" and rest "/pub" give "/pub".
  if (rest.empty()) return base;
  std::string tail = rest.front() == '/' ? std::string(rest) : "/" + std::string(rest);
  return base == "/" ? tail : base + tail;
}

// The last component of a configured directory as it was written, without
// ':' and '\'; the empty text for the root.
std::string LastComponent(std::string_view text) {
  const std::string path = EngineUtil::AddLongPathPrefix(text);
  std::string_view last;
  // "." components are skipped. A root has no other component, so `last` stays empty.
  for (std::string_view component : platform::files::PathComponents(path)) {
    if (component != ".") last = component;
  }
  std::string name;
  for (char c : last) {
    if (c != ':' && c != '\\') name += c;
  }
  return name;
}

// Hands out names not taken yet, without regard to case: the wanted name,
// else the name followed by "00", "01", ...
class NameAllocator {
 public:
  // Names are compared by folded code points, so "Data" and "data" collide. For example, a second
  // "vdir_a" becomes "vdir_a00" and a third becomes "vdir_a01".
  std::string Take(const std::string& wanted) {
    const std::u32string key = platform::files::FoldedCodePoints(wanted);
    std::string name = wanted;
    if (taken_.count(key)) {
      int& counter = nextCounter_[key];
      do {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%02d", counter++);
        name = wanted + suffix;
      } while (taken_.count(platform::files::FoldedCodePoints(name)));
    }
    taken_.insert(platform::files::FoldedCodePoints(name));
    return name;
  }

 private:
  std::unordered_set<std::u32string> taken_;
  // Keeps the next suffix for each wanted name, so a later duplicate starts after the last suffix
  // used instead of retrying "00".
  std::unordered_map<std::u32string, int> nextCounter_;
};

}  // namespace

void CVDirItem::Load(const XmlNode& element) {
  // An element without children keeps the fresh item's other values. With no real path the item is
  // never usable.
  if (!element.FirstChild()) {
    realPathText_.clear();
    realPath_.clear();
    return;
  }
  CLeafReader leaves(element);
  std::string text;
  realPathText_ = leaves.ReadText("realpath", text) ? EngineUtil::AddLongPathPrefix(text) : "";
  realPath_ = ExpandConfiguredPath(realPathText_, "");
  mappedPath_.clear();
  // This expansion has no home yet; ExpandHome recomputes mappedPath_ from the same text with the
  // account's home.
  if (leaves.ReadText("mappedtopath", mappedToPath_)) mappedPath_ = ExpandConfiguredPath(mappedToPath_, "");
  virtualName_.clear();
  leaves.ReadText("virtualname", virtualName_);
  // A missing visibleinlist leaf reads as true, and a missing showaslink leaf reads as false.
  visibleInList_ = true;
  leaves.ReadBool("visibleinlist", visibleInList_);
  showAsLink_ = false;
  leaves.ReadBool("showaslink", showAsLink_);
}

std::string CVDirItem::Save() const {
  std::string text = "<vdir>\r\n";
  // All five leaves are written even when the element lacked them.
  text += "<realpath>" + EngineUtil::XmlEscape(EngineUtil::StripLongPathPrefix(realPathText_)) + "</realpath>\r\n";
  text += "<mappedtopath>" + EngineUtil::XmlEscape(mappedToPath_) + "</mappedtopath>\r\n";
  text += "<virtualname>" + EngineUtil::XmlEscape(virtualName_) + "</virtualname>\r\n";
  text += "<visibleinlist>" + std::string(XmlUtil::BoolToText(visibleInList_)) + "</visibleinlist>\r\n";
  text += "<showaslink>" + std::string(XmlUtil::BoolToText(showAsLink_)) + "</showaslink>\r\n";
  text += "</vdir>\r\n";
  return text;
}

void CVDirItem::ExpandHome(const std::string& home) {
  mappedPath_ = ExpandConfiguredPath(mappedToPath_, home);
}

// If any of the three is empty, MapPath and UnmapPath decline the item.
bool CVDirItem::IsUsable() const {
  return !realPath_.empty() && !mappedPath_.empty() && !virtualName_.empty();
}

std::string CVDirItem::GetVirtualPath() const {
  if (!IsUsable()) return {};
  return JoinRest(mappedPath_, virtualName_);
}

bool CVDirItem::MapPath(std::string_view path, std::string& out) const {
  if (!IsUsable()) return false;
  std::optional<size_t> length = platform::files::CaselessPrefixLength(path, GetVirtualPath());
  // The match must end at a component boundary. With virtual path "/pub/data", "/pub/data/x" maps
  // to the real path plus "/x", while "/pub/database" fails because 'b' follows the prefix.
  if (!length || (*length < path.size() && path[*length] != '/')) return false;
  out = JoinRest(realPath_, path.substr(*length));
  return true;
}

bool CVDirItem::UnmapPath(std::string_view realPath, std::string& out) const {
  if (!IsUsable()) return false;
  // The real side is compared with the case kept, unlike the caseless match in MapPath.
  if (realPath != realPath_ && !EngineUtil::IsPathPrefix(realPath_, realPath)) return false;
  out = JoinRest(GetVirtualPath(), realPath.substr(realPath_.size()));
  return true;
}

void CVirtualDir::Load(const XmlNode& element) {
  for (XmlNode child = element.FirstChild(); child; child = child.NextSibling()) {
    // Comments and processing instructions are no items: keeping them as
    // empty items would write them back as such.
    if (child.Kind() != platform::xml::NodeKind::kElement) continue;
    CVDirItem item;
    item.Load(child);
    // Items are appended, so vdirs_ grows on every call.
    vdirs_.push_back(std::move(item));
  }
}

std::string CVirtualDir::Save() const {
  std::string text = "<virtualdir>\r\n";
  // Only configured items are written. Derived items are rebuilt from the rights on each read.
  for (const CVDirItem& item : vdirs_) text += item.Save();
  text += "</virtualdir>\r\n";
  return text;
}

void CVirtualDir::AddAccessDirs(const CDirAccess& rights, const std::string& home) {
  accessDirs_.clear();
  const std::string homePath = ResolveHomeDirectory(home);
  NameAllocator names;
  for (const CDirAccessEntry& entry : rights.GetEntries()) {
    // Entries naming the home macro are skipped, as are entries with no resolved path and entries
    // at or under the resolved home.
    if (entry.text.find(kHomeMacro) != std::string::npos || entry.path.empty()) continue;
    if (!homePath.empty() && (entry.path == homePath || EngineUtil::IsPathPrefix(homePath, entry.path))) {
      continue;
    }
    CVDirItem item;
    item.realPathText_ = entry.path;
    item.realPath_ = entry.path;
    item.mappedToPath_ = std::string(kHomeMacro);
    item.visibleInList_ = false;
    item.showAsLink_ = false;
    // The name comes from the entry as written, so a right on the root gives plain "vdir_".
    item.virtualName_ = names.Take("vdir_" + LastComponent(entry.text));
    accessDirs_.push_back(std::move(item));
  }
}

void CVirtualDir::ExpandHome(const std::string& home) {
  // Recomputes each mapped path from its configured text, so a later call with another home
  // replaces the earlier result.
  for (CVDirItem& item : vdirs_) item.ExpandHome(home);
  for (CVDirItem& item : accessDirs_) item.ExpandHome(home);
}

}  // namespace ZORAD
