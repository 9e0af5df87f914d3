#include "platform/files/guarded_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/files/letter_case.h"
#include "platform/files/path_components.h"
#include "platform/files/real_path.h"
#include "platform/files/resolved_access.h"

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
  // its one spelling without regard to case. |spelled| gets the name used.
  Descriptor OpenEntry(const std::string& name, std::string& spelled) const {
    spelled = name;
    int fd = ::openat(Current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (std::optional<std::string> match = FindCaselessEntry(Current(), name)) {
        spelled = *match;
        fd = ::openat(Current(), spelled.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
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

  bool AllTrusted() const {
    for (const struct stat& st : stats_) {
      if (!IsTrustedFolder(st)) return false;
    }
    return true;
  }

  // The path of where the walk stands, followed by |name| when given.
  std::string Path(const std::string& name = {}) const {
    std::string path;
    for (size_t i = 1; i < names_.size(); ++i) path += "/" + names_[i];
    if (!name.empty()) path += "/" + name;
    return path.empty() ? "/" : path;
  }

 private:
  int Current() const { return folders_.back().get(); }
  void Pop() {
    names_.pop_back();
    stats_.pop_back();
    folders_.pop_back();
  }

  std::vector<std::string> names_;
  std::vector<struct stat> stats_;
  std::vector<Descriptor> folders_;
};

std::optional<std::string> ReadLink(const Descriptor& link) {
  std::string target(4096, '\0');
  const ssize_t length = ::readlinkat(link.get(), "", target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(length));
  return target;
}

}  // namespace

GuardedPath ResolveGuardedPath(std::string_view path) {
  GuardedPath result;
  if (path.empty() || path.front() != '/') return result;
  result.path = LexicalPathForm(path);  // unless the walk gets through, or refuses
  FolderChain chain;
  if (!chain.Start()) return result;
  std::deque<std::string> pending = Components(path);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (!chain.InFolder()) return result;
    if (name == "..") {
      chain.Up();
      continue;
    }
    std::string spelled;
    Descriptor entry = chain.OpenEntry(name, spelled);
    struct stat st {};
    if (!entry.valid() || ::fstat(entry.get(), &st) != 0) return result;
    if (!S_ISLNK(st.st_mode)) {
      if (!chain.Enter(spelled, std::move(entry))) return result;
      continue;
    }
    if (!IsTrustedLink(st) || !chain.AllTrusted()) {
      result.path.clear();
      result.refusedLink = chain.Path(spelled);
      return result;
    }
    const std::optional<std::string> target = ReadLink(entry);
    if (!target || ++links > kMaxLinks) return result;
    if (target->front() == '/') chain.ToRoot();
    std::deque<std::string> followed = Components(*target);
    pending.insert(pending.begin(), followed.begin(), followed.end());
  }
  result.path = chain.Path();
  result.exists = true;
  result.directory = chain.InFolder();
  return result;
}

}  // namespace platform::files
