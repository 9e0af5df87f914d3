#include "platform/files/guarded_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "platform/files/letter_case.h"
#include "platform/files/path_components.h"
#include "platform/files/real_path.h"

namespace platform::files {

namespace {

// As many links as the kernel follows in one path (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> components;
  for (std::string_view name : PathComponents(path)) components.emplace_back(name);
  return components;
}

// The folders from "/" to where the walk stands, each held open.
class FolderChain {
 public:
  bool Start() { return Enter("", Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC))); }

  // The entry |name| of the current folder, not followed: as spelled, else
  // its one spelling without regard to case. |spelled| gets the name used,
  // |error| the errno when there is none.
  Descriptor OpenEntry(const std::string& name, std::string& spelled, int& error) const {
    spelled = name;
    int fd = ::openat(Current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    if (error == ENOENT) {
      if (std::optional<std::string> match = FindCaselessEntry(Current(), name)) {
        spelled = *match;
        fd = ::openat(Current(), spelled.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        error = fd < 0 ? errno : 0;
      }
    }
    return Descriptor(fd);
  }

  // Steps into |entry|, named |name| in the current folder.
  bool Enter(const std::string& name, Descriptor entry) {
    struct stat st {};
    if (!entry.valid() || ::fstat(entry.get(), &st) != 0) return false;
    names_.push_back(name);
    stats_.push_back(st);
    folders_.push_back(std::move(entry));
    return true;
  }

  void Up() {
    if (folders_.size() > 1) Pop();
  }
  void ToRoot() {
    while (folders_.size() > 1) Pop();
  }

  bool InFolder() const { return S_ISDIR(stats_.back().st_mode); }

  bool AllTrusted(uid_t user) const { return TrustedUpTo(stats_.size(), user); }
  // The folders above where the walk stands.
  bool WayTrusted(uid_t user) const { return TrustedUpTo(stats_.size() - 1, user); }

  // The path of where the walk stands, followed by |name| when given.
  std::string Path(const std::string& name = {}) const {
    std::string path;
    for (size_t i = 1; i < names_.size(); ++i) path += "/" + names_[i];
    if (!name.empty()) path += "/" + name;
    return path.empty() ? "/" : path;
  }

  // The descriptor of where the walk stands; the chain is spent.
  Descriptor TakeCurrent() { return std::move(folders_.back()); }

 private:
  int Current() const { return folders_.back().get(); }
  bool TrustedUpTo(size_t count, uid_t user) const {
    for (size_t i = 0; i < count; ++i) {
      if (!IsTrustedFolder(stats_[i], user)) return false;
    }
    return true;
  }
  void Pop() {
    names_.pop_back();
    stats_.pop_back();
    folders_.pop_back();
  }

  std::vector<std::string> names_;
  std::vector<struct stat> stats_;
  std::vector<Descriptor> folders_;
};

// The link's target; nullopt with errno set when it cannot be read.
std::optional<std::string> ReadLink(const Descriptor& link) {
  std::string target(4096, '\0');
  const ssize_t length = ::readlinkat(link.get(), "", target.data(), target.size());
  if (length < 0) return std::nullopt;
  if (length == 0 || static_cast<size_t>(length) >= target.size()) {
    errno = length == 0 ? ENOENT : ENAMETOOLONG;
    return std::nullopt;
  }
  target.resize(static_cast<size_t>(length));
  return target;
}

// Where one walk of a path ended.
struct WalkEnd {
  FolderChain chain;
  // With the walk stopped at the last entry: its name, and whether it was
  // there. Empty when the path ends in a folder ("/", "a/..").
  std::string last;
  bool lastExists = false;
  std::string refusedLink;
  int links = 0;  // links followed
  int error = 0;  // 0: the walk got through
};

// Walks the absolute |path| from "/" under the rule, |user| trusted beside
// root. Every component is
// entered, or with |stopAtLast| the walk stops in the folder holding the
// last one, once that one, when it is a link, has been followed too.
WalkEnd Walk(std::string_view path, bool stopAtLast, uid_t user) {
  WalkEnd end;
  if (!end.chain.Start()) {
    end.error = errno;
    return end;
  }
  std::deque<std::string> pending = Components(path);
  int& links = end.links;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (!end.chain.InFolder()) {
      end.error = ENOTDIR;
      return end;
    }
    if (name == "..") {
      end.chain.Up();
      continue;
    }
    const bool last = stopAtLast && pending.empty();
    std::string spelled;
    int error = 0;
    Descriptor entry = end.chain.OpenEntry(name, spelled, error);
    struct stat st {};
    if (entry.valid() && ::fstat(entry.get(), &st) != 0) error = errno;
    if (error != 0) {
      if (last && error == ENOENT) {
        end.last = name;
        return end;
      }
      end.error = error;
      return end;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!IsTrustedLink(st, user) || !end.chain.AllTrusted(user)) {
        end.refusedLink = end.chain.Path(spelled);
        end.error = EACCES;
        return end;
      }
      const std::optional<std::string> target = ReadLink(entry);
      if (!target || ++links > kMaxLinks) {
        end.error = target ? ELOOP : errno;
        return end;
      }
      if (target->front() == '/') end.chain.ToRoot();
      std::deque<std::string> followed = Components(*target);
      pending.insert(pending.begin(), followed.begin(), followed.end());
      continue;
    }
    if (last) {
      end.last = spelled;
      end.lastExists = true;
      return end;
    }
    if (!end.chain.Enter(spelled, std::move(entry))) {
      end.error = errno;
      return end;
    }
  }
  if (stopAtLast) end.error = EISDIR;
  return end;
}

}  // namespace

GuardedPath ResolveGuardedPath(std::string_view path, uid_t user) {
  GuardedPath result;
  if (path.empty() || path.front() != '/') return result;
  result.path = LexicalPathForm(path);  // unless the walk gets through, or refuses
  WalkEnd end = Walk(path, false, user);
  if (!end.refusedLink.empty()) {
    result.path.clear();
    result.refusedLink = std::move(end.refusedLink);
    return result;
  }
  result.error = end.error;
  if (end.error != 0) return result;
  result.path = end.chain.Path();
  result.exists = true;
  result.directory = end.chain.InFolder();
  return result;
}

std::string GuardedPlace::Path() const { return folderPath == "/" ? "/" + name : folderPath + "/" + name; }

GuardedPlace ResolveGuardedPlace(std::string_view path, uid_t user) {
  GuardedPlace place;
  std::string absolute(path);
  if (absolute.empty()) {
    place.error = ENOENT;
    return place;
  }
  if (absolute.front() != '/') {
    char* here = ::getcwd(nullptr, 0);
    if (here == nullptr) {
      place.error = errno;
      return place;
    }
    absolute = std::string(here) + "/" + absolute;
    ::free(here);
  }
  WalkEnd end = Walk(absolute, true, user);
  place.refusedLink = std::move(end.refusedLink);
  place.error = end.error;
  if (place.error != 0) return place;
  place.folderPath = end.chain.Path();
  place.name = std::move(end.last);
  place.exists = end.lastExists;
  place.linksFollowed = end.links > 0;
  place.wayTrusted = end.chain.WayTrusted(user);
  place.folder = end.chain.TakeCurrent();
  return place;
}

std::string RefusedLinkReason(std::string_view link) {
  return "the symbolic link " + std::string(link) +
         ", or a folder on the way to it, is owned or writable by a user other than root";
}

}  // namespace platform::files
