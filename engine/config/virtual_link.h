#pragma once

// CVirtualLink is the <virtuallink> item of a user or group: names that,
// used as an FTP path component, lead to a target directory, and the
// resolvelinkfile switch. The switch was made for shortcut files, which
// have a content of their own that a listing could show instead of their
// target's. A symbolic link has none: listings always show it as what it
// leads to (dir_listing.h), so the switch is read, kept and saved but
// changes nothing.
//
//   <virtuallink>
//   <resolvelinkfile>0</resolvelinkfile>
//   <vlink>docs,/srv/docs</vlink>
//   </virtuallink>
//
// Link names compare without regard to case. Targets are resolved when
// loaded (platform/files/real_path.h); the texts as read are what is saved.
// A link whose target is relative leads nowhere and is never found.
//
// Thread safety: a CVirtualLink is a value. It is changed only by Load and
// assignment, while its owner builds a new account configuration that no
// other thread sees yet; afterwards it is immutable and every const member
// may be called from any number of threads. It has no runtime state.

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/conf_unit.h"

namespace ZORAD {

struct CVLinkItem {
  std::string name;
  // The engine form of the target text as read; what is saved.
  std::string targetText;
  // The resolved target; empty when it names nothing.
  std::string target;

  // Reads "name,directory" at the first comma, which needs at least one
  // character on each side; false, and the item unchanged, otherwise.
  bool Parse(std::string_view text);
};

class CVirtualLink : public CConfUnit {
 public:
  CVirtualLink() = default;

  // An element without children turns resolvelinkfile off. Links come from
  // the <vlink> children after <resolvelinkfile> (from the first child when
  // it is missing); texts that do not parse are dropped.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  bool ResolveLinkFiles() const { return resolveLinkFile_; }
  const std::vector<CVLinkItem>& GetLinks() const { return links_; }

  // The first link named |name| (without regard to case) that leads
  // somewhere; null when there is none.
  const CVLinkItem* FindLink(std::string_view name) const;

 private:
  bool resolveLinkFile_ = false;
  std::vector<CVLinkItem> links_;
};

}  // namespace ZORAD
