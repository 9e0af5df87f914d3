/*
 * Parses the "LETTERS,PATH" entries of <diraccess> and keeps them in file order. An index maps
 * each resolved path to its rights. A check first finds the directory that decides the right. An
 * entry on that exact directory wins; otherwise the nearest ancestor that has an entry decides,
 * but only when that entry carries Inherit. Load resolves paths with no home, so entries that use
 * "$(HOME)" name nothing until ExpandHome runs. Save writes the configured text, not the resolved
 * path.
 */
#include "engine/config/dir_access.h"

#include "engine/base/engine_util.h"
#include "engine/config/configured_path.h"
#include "platform/files/real_path.h"

namespace ZORAD {

namespace {

struct RightLetter {
  char letter;
  uint32_t bit;
};

// The order of this table sets the order of LettersFromRights's output: rights Read|List give
// "RL".
constexpr RightLetter kRightLetters[] = {
    {'R', DirRight::kRead},  {'W', DirRight::kWrite},   {'D', DirRight::kDelete},
    {'A', DirRight::kAppend}, {'L', DirRight::kList},   {'M', DirRight::kMakeDir},
    {'V', DirRight::kView},  {'I', DirRight::kInherit},
};

}  // namespace

uint32_t RightsFromLetters(std::string_view text) {
  uint32_t rights = 0;
  for (const RightLetter& right : kRightLetters) {
    // Matching is case-sensitive and ignores other letters: "rwL" gives only List, and "RRW" gives
    // Read|Write.
    if (text.find(right.letter) != std::string_view::npos) rights |= right.bit;
  }
  return rights;
}

std::string LettersFromRights(uint32_t rights) {
  std::string letters;
  for (const RightLetter& right : kRightLetters) {
    if (rights & right.bit) letters += right.letter;
  }
  return letters;
}

bool CDirAccessEntry::Parse(std::string_view entry) {
  size_t comma = entry.find(',');
  // Splits at the first comma, so "RW,/a,b" has the text "/a,b". A leading or trailing comma
  // (",/pub", "RW,") rejects the entry.
  if (comma == std::string_view::npos || comma == 0 || comma + 1 >= entry.size()) return false;
  letters = std::string(entry.substr(0, comma));
  rights = RightsFromLetters(letters);
  text = std::string(entry.substr(comma + 1));
  return true;
}

void CDirAccess::Load(const XmlNode& element) {
  for (XmlNode child = element.FirstChild(); child; child = child.NextSibling()) {
    if (!child.NameIs("access")) continue;
    std::string text;
    XmlUtil::GetNodeText(child, text);
    CDirAccessEntry entry;
    if (!entry.Parse(text)) continue;
    entry.path = ExpandConfiguredPath(entry.text, "");
    entries_.push_back(std::move(entry));
  }
  RebuildIndex();
}

std::string CDirAccess::Save() const {
  std::string text = "<diraccess>\r\n";
  for (const CDirAccessEntry& entry : entries_) {
    // Known rights are written as letters in table order ("WR" is saved as "RW"). An entry whose
    // rights are 0 keeps its letters as written.
    const std::string letters =
        entry.rights != 0 ? LettersFromRights(entry.rights) : EngineUtil::XmlEscape(entry.letters);
    text += "<access>" + letters + "," + EngineUtil::XmlEscape(entry.text) + "</access>\r\n";
  }
  text += "</diraccess>\r\n";
  return text;
}

void CDirAccess::ExpandHome(const std::string& home) {
  for (CDirAccessEntry& entry : entries_) entry.path = ExpandConfiguredPath(entry.text, home);
  RebuildIndex();
}

void CDirAccess::RebuildIndex() {
  firstRights_.clear();
  for (const CDirAccessEntry& entry : entries_) {
    // emplace keeps the first entry for a path, so later duplicates are ignored. Entries that
    // resolved to nothing are left out.
    if (!entry.path.empty()) firstRights_.emplace(entry.path, entry.rights);
  }
}

std::optional<std::string> CDirAccess::DecidingDirectory(uint32_t right, const std::string& path) {
  // List is decided by the directory itself; every other right is decided by the parent of the
  // target.
  if (right == DirRight::kList) return platform::files::ResolveRealPath(path);
  return platform::files::ResolveParentDirectory(path);
}

std::optional<std::string> CDirAccess::DecidingDirectoryOfResolved(uint32_t right, const std::string& resolved) {
  if (resolved.empty() || resolved.front() != '/') return std::nullopt;
  if (right == DirRight::kList) return resolved;
  return platform::files::ParentOfRealPath(resolved);
}

bool CDirAccess::CheckAccessForTesting(uint32_t right, const std::string& path) const {
  std::optional<std::string> directory = DecidingDirectory(right, path);
  return directory && CheckDirectoryRight(right, *directory);
}

bool CDirAccess::CheckDirectoryRight(uint32_t right, const std::string& directory) const {
  // A zero right is never granted.
  if (right == 0) return false;
  int exact = GetExactRights(directory);
  // An exact entry decides on its own: with /srv "RWI" and /srv/pub "R", writing in /srv/pub is
  // denied.
  if (exact >= 0) return (static_cast<uint32_t>(exact) & right) == right;
  uint32_t inherited = GetInheritedRights(directory);
  return (inherited & right) == right && (inherited & DirRight::kInherit) != 0;
}

int CDirAccess::GetExactRights(const std::string& directory) const {
  auto found = firstRights_.find(directory);
  return found == firstRights_.end() ? -1 : static_cast<int>(found->second);
}

uint32_t CDirAccess::GetInheritedRights(const std::string& directory) const {
  for (auto up = platform::files::ParentOfRealPath(directory); up;
       up = platform::files::ParentOfRealPath(*up)) {
    auto found = firstRights_.find(*up);
    if (found != firstRights_.end()) return found->second;
  }
  return 0;
}

}  // namespace ZORAD
