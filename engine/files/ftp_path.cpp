/*
 * Brings client-spelled FTP paths to canonical components in one pass through Split, which
 * SplitFtpPath, FtpPathError and FtpPathFoldersEntered each call for their own output. Split walks
 * the components with a stack of kept names and a running byte count. When given a FoldersEntered,
 * it also records each folder that ".." leaves or that a "." or trailing "/" points into.
 * JoinFtpPath turns the stack back into text; the last two functions only rewrite text.
 */
#include "engine/files/ftp_path.h"

#include <cerrno>

#include "platform/files/path_components.h"

namespace ZORAD {

namespace {

bool HoldsForbiddenByte(std::string_view path) {
  // The explicit length 3 keeps the NUL byte in the set; built from the literal alone, the view
  // would stop at that NUL and hold nothing.
  return path.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// What FtpPathFoldersEntered gathers while a path is split.
struct FoldersEntered {
  std::vector<std::string> folders;
  bool nameSinceLeaving = true;   // a name was kept since ".." last left a folder given
  bool canonicalEntered = false;  // "." came after the last name kept

  // Called before ".." pops a component, so the folder recorded is the one being left;
  // "/a/b/../.." records "/a/b" and then skips "/a", since no name was kept in between.
  void Leave(const std::vector<std::string>& components) {
    // One past the most is enough to refuse the path: no more are made.
    if (nameSinceLeaving && folders.size() <= kMaxFtpFoldersEntered) {
      std::string folder = JoinFtpPath(components);
      if (folders.empty() || folders.back() != folder) folders.push_back(std::move(folder));
    }
    nameSinceLeaving = false;
    canonicalEntered = false;
  }
};

// SplitFtpPath, with |error| telling why a path is refused; |entered|, when
// given, gathers FtpPathFoldersEntered.
std::optional<std::vector<std::string>> Split(std::string_view path, int& error, FoldersEntered* entered = nullptr) {
  // EINVAL covers the shape checks; from here on every refusal is a length one, and error becomes
  // 0 only on success.
  error = EINVAL;
  if (path.empty() || path.front() != '/' || HoldsForbiddenByte(path)) return std::nullopt;
  error = ENAMETOOLONG;
  std::vector<std::string> components;
  size_t canonicalBytes = 0;  // "/" + name for each component kept
  for (const std::string_view component : platform::files::PathComponents(path)) {
    if (component == ".") {
      if (entered != nullptr && !components.empty()) entered->canonicalEntered = true;
      continue;
    }
    if (component == "..") {
      if (!components.empty()) {
        if (entered != nullptr) entered->Leave(components);
        // Subtracted before the pop, while back() still names the component being left; ".." at
        // the root changes nothing.
        canonicalBytes -= components.back().size() + 1;
        components.pop_back();
      }
      continue;
    }
    if (component.size() > kMaxFtpNameBytes) return std::nullopt;
    components.emplace_back(component);
    canonicalBytes += component.size() + 1;
    if (entered != nullptr) {
      entered->nameSinceLeaving = true;
      entered->canonicalEntered = false;
    }
  }
  // The root counts 0 bytes here, so "/" always passes.
  if (canonicalBytes > kMaxFtpPathBytes) return std::nullopt;
  // No duplicate check here: "/a/b/../" gives "/a/b" from the ".." and then "/a" from the trailing
  // "/".
  if (entered != nullptr && !components.empty() && (entered->canonicalEntered || path.back() == '/'))
    entered->folders.push_back(JoinFtpPath(components));
  error = 0;
  return components;
}

}  // namespace

std::optional<std::vector<std::string>> SplitFtpPath(std::string_view path) {
  int error = 0;
  return Split(path, error);
}

int FtpPathError(std::string_view path) {
  int error = 0;
  Split(path, error);
  return error;
}

std::optional<std::vector<std::string>> FtpPathFoldersEntered(std::string_view path) {
  int error = 0;
  FoldersEntered entered;
  // Leave stops at 17 folders, one past the limit, so a path going into more than 16 is seen here
  // and refused as a whole.
  if (!Split(path, error, &entered) || entered.folders.size() > kMaxFtpFoldersEntered) return std::nullopt;
  return std::move(entered.folders);
}

std::optional<std::string> NormalizeFtpPathForTesting(std::string_view path) {
  std::optional<std::vector<std::string>> components = SplitFtpPath(path);
  if (!components) return std::nullopt;
  return JoinFtpPath(*components);
}

std::string JoinFtpPath(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::string text;
  for (const std::string& component : components) {
    text += '/';
    text += component;
  }
  return text;
}

std::string MakeAbsoluteFtpPath(std::string_view currentDir, std::string_view argument) {
  if (!argument.empty() && argument.front() == '/') return std::string(argument);
  std::string absolute(currentDir);
  // An empty currentDir gives "/" + argument; an empty argument gives currentDir with a trailing
  // "/", so "/pub" becomes "/pub/".
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  absolute += argument;
  return absolute;
}

std::string QuoteFtpPathFor257(std::string_view path) {
  std::string quoted;
  // Only a lower bound: each double quote adds one byte more.
  quoted.reserve(path.size());
  for (char c : path) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted;
}

}  // namespace ZORAD
