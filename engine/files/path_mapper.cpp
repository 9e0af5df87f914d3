/*
 * Resolves FTP paths to real paths through the home directory, links and virtual directories, and
 * turns real paths back. MapPath picks a base from a link or the home, joins the remaining
 * components and hands the result to MapVirtualDir, while RealToFtpPath tries link targets before
 * ReverseVirtualDir and then strips the home.
 */
#include "engine/files/path_mapper.h"

#include "engine/base/engine_util.h"
#include "engine/files/ftp_path.h"
#include "platform/files/case_fold.h"

namespace ZORAD {

namespace {

// |base| followed by the components |from| to the end, "/" between them.
std::string JoinBelow(const std::string& base, const std::vector<std::string>& components, size_t from) {
  // A root base becomes empty so the join has no doubled slash; a root base with no components
  // gives back "/".
  std::string path = base == "/" ? std::string() : base;
  for (size_t i = from; i < components.size(); ++i) {
    path += '/';
    path += components[i];
  }
  return path.empty() ? "/" : path;
}

// |base| followed by |rest|, a tail that begins with "/" or is empty.
std::string JoinTail(const std::string& base, std::string_view rest) {
  if (rest.empty()) return base;
  return base == "/" ? std::string(rest) : base + std::string(rest);
}

// The part of |path| after the directory |prefix| that contains it ("/x"
// for "/a" and "/a/x", "/x" for "/" and "/x").
std::string_view TailAfter(std::string_view prefix, std::string_view path) {
  return prefix == "/" ? path : path.substr(prefix.size());
}

}  // namespace

CPathMapper::CPathMapper(std::string home, std::vector<CVLinkItem> links, std::vector<CVDirItem> dirs)
    : home_(std::move(home)), links_(std::move(links)), dirs_(std::move(dirs)) {}

const CVLinkItem* CPathMapper::FindLink(std::string_view name) const {
  for (const CVLinkItem& link : links_) {
    // Links with an empty target are skipped, so a later link of the same name can answer.
    if (!link.target.empty() && platform::files::EqualsIgnoringCase(link.name, name)) return &link;
  }
  return nullptr;
}

std::optional<std::string> CPathMapper::MapPath(std::string_view ftpPath) const {
  if (home_.empty()) return std::nullopt;
  std::optional<std::vector<std::string>> components = SplitFtpPath(ftpPath);
  if (!components) return std::nullopt;
  // An empty component list is the root.
  if (components->empty()) return home_;
  if (const CVLinkItem* link = FindLink(components->back())) return link->target;
  std::string real;
  // Only a path of two or more components can continue below a link; a single component was
  // already checked as the last one.
  const CVLinkItem* first = components->size() >= 2 ? FindLink(components->front()) : nullptr;
  if (first != nullptr) {
    real = JoinBelow(first->target, *components, 1);
  } else {
    real = JoinBelow(home_, *components, 0);
  }
  return MapVirtualDir(std::move(real));
}

std::optional<std::string> CPathMapper::MapVirtualDir(std::string realPath) const {
  // Allows up to kMaxSubstitutions substitutions followed by one pass that finds no match; a
  // further substitution means refusal.
  for (int step = 0; step <= kMaxSubstitutions; ++step) {
    bool matched = false;
    for (const CVDirItem& item : dirs_) {
      std::string mapped;
      if (item.MapPath(realPath, mapped)) {
        realPath = std::move(mapped);
        matched = true;
        // Only the first matching item applies per pass, and the next pass scans again from the
        // first item.
        break;
      }
    }
    if (!matched) return realPath;
  }
  return std::nullopt;
}

bool CPathMapper::InHome(std::string_view realPath) const {
  return realPath == home_ || EngineUtil::IsPathPrefix(home_, realPath);
}

std::optional<std::string> CPathMapper::ReverseVirtualDir(std::string realPath) const {
  for (int step = 0; step <= kMaxSubstitutions; ++step) {
    // The home check comes before undoing, so a path already in the home is never unmapped
    // further.
    if (InHome(realPath)) return realPath;
    bool matched = false;
    for (const CVDirItem& item : dirs_) {
      std::string unmapped;
      if (item.UnmapPath(realPath, unmapped)) {
        realPath = std::move(unmapped);
        matched = true;
        break;
      }
    }
    if (!matched) return realPath;
  }
  return std::nullopt;
}

std::string CPathMapper::RealToFtpPath(std::string_view realPath) const {
  if (home_.empty() || realPath.empty()) return {};
  if (realPath == home_) return "/";
  for (const CVLinkItem& link : links_) {
    if (link.target.empty()) continue;
    if (realPath == link.target) return "/" + link.name;
    if (EngineUtil::IsPathPrefix(link.target, realPath)) {
      return JoinTail("/" + link.name, TailAfter(link.target, realPath));
    }
  }
  std::optional<std::string> inHome = ReverseVirtualDir(std::string(realPath));
  // A path that did not settle, or that is still outside the home after undoing, has no FTP path.
  if (!inHome || !InHome(*inHome)) return {};
  if (*inHome == home_) return "/";
  return std::string(TailAfter(home_, *inHome));
}

}  // namespace ZORAD
