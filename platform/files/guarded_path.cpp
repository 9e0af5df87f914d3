#include "platform/files/guarded_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/files/case_fold.h"
#include "platform/files/letter_case.h"
#include "platform/files/path_components.h"
#include "platform/files/real_path.h"

namespace platform::files {

namespace {

// As many links as the kernel follows in one path (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

// The names still to walk, the next one last: a link's target is pushed
// over what follows it.
using PendingNames = std::vector<std::string>;

void PushComponents(PendingNames& pending, std::string_view path) {
  const size_t end = pending.size();
  for (std::string_view name : PathComponents(path)) pending.emplace_back(name);
  std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(end), pending.end());
}

// What one name of a folder is when the walk looks: its spelling on disk,
// what lstat(2) tells, and for a link where it points.
struct EntryLook {
  std::string spelled;
  struct stat st {};
  int error = 0;          // errno of the lookup (ENOENT: no such entry)
  std::string target;     // a link's target, when read
  int targetError = 0;    // errno of reading it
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

// The folders from "/" to where the walk stands. Each is held open once
// the walk has needed it; a folder entered from what a memo told is opened
// when a name in it must be looked at, and must then still be the folder
// the memo told of.
class FolderChain {
 public:
  // Starts at "/", opened here, or at the one |root| held open (and |st|
  // told of it) by whoever walks many paths.
  bool Start(int root = -1, const struct stat* st = nullptr) {
    root_ = root;
    names_.clear();
    stats_.clear();
    folders_.clear();
    // Room for the folders of a usual path at once; a chain walked again
    // keeps its room (a load walks hundreds of thousands of paths, and
    // making three lists for each would be most of what a walk costs
    // beside the disk).
    names_.reserve(kUsualDepth);
    stats_.reserve(kUsualDepth);
    folders_.reserve(kUsualDepth);
    if (root >= 0) return Enter("", Descriptor(), *st);
    Descriptor opened(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat own {};
    if (!opened.valid() || ::fstat(opened.get(), &own) != 0) return false;
    return Enter("", std::move(opened), own);
  }

  // The entry |name| of the current folder, not followed: as spelled, else
  // its one spelling without regard to case (from |caseless| when given,
  // the folder's names read once). |entry| gets it open. The current folder
  // must be open (OpenCurrent).
  EntryLook Look(const std::string& name, Descriptor& entry,
                 const std::unordered_map<std::u32string, std::string>* caseless = nullptr) const {
    EntryLook look;
    look.spelled = name;
    int fd = ::openat(Current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    look.error = fd < 0 ? errno : 0;
    if (look.error == ENOENT) {
      std::optional<std::string> match;
      if (caseless == nullptr) {
        match = FindCaselessEntry(Current(), name);
      } else if (auto found = caseless->find(FoldedCodePoints(name));
                 found != caseless->end() && !found->second.empty()) {
        match = found->second;
      }
      if (match) {
        look.spelled = *match;
        fd = ::openat(Current(), look.spelled.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        look.error = fd < 0 ? errno : 0;
      }
    }
    entry = Descriptor(fd);
    if (entry.valid() && ::fstat(entry.get(), &look.st) != 0) look.error = errno;
    if (look.error == 0 && S_ISLNK(look.st.st_mode)) {
      const std::optional<std::string> target = ReadLink(entry);
      if (target) {
        look.target = *target;
      } else {
        look.targetError = errno;
      }
    }
    return look;
  }

  // The names of the current folder without regard to case (open it first).
  std::unordered_map<std::u32string, std::string> CaselessNames() const { return CaselessEntries(Current()); }

  // Steps into |entry| (what |st| tells of it), named |name| in the
  // current folder; |entry| may be closed, and is then opened when needed.
  bool Enter(const std::string& name, Descriptor entry, const struct stat& st) {
    names_.push_back(name);
    stats_.push_back(st);
    folders_.push_back(std::move(entry));
    return true;
  }

  // Opens the folder where the walk stands by its path (the spellings the
  // walk found), no link followed anywhere on it, and keeps it when it is
  // still the folder entered: one call where a memo told of every folder
  // on the way. (A folder on the way swapped for another would need a
  // writer of a folder above it other than root or the trusted user, and
  // such a way refuses every link below it anyway.)
  bool OpenCurrentByPath() {
    if (Current() >= 0) return true;
    int error = 0;
    Descriptor folder = OpenResolved(Path(), O_PATH | O_DIRECTORY, 0, error);
    struct stat st {};
    if (!folder.valid() || ::fstat(folder.get(), &st) != 0) return false;
    if (st.st_dev != stats_.back().st_dev || st.st_ino != stats_.back().st_ino) return false;
    folders_.back() = std::move(folder);
    return true;
  }

  // Opens each folder of the chain not open yet, from the last one open,
  // without following links; false (errno ESTALE) when one is no longer
  // the folder that was entered.
  bool OpenCurrent() {
    size_t open = folders_.size();
    while (open > 1 && !folders_[open - 1].valid()) --open;
    for (size_t i = open; i < folders_.size(); ++i) {
      Descriptor folder(
          ::openat(Folder(i - 1), names_[i].c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
      struct stat st {};
      if (!folder.valid() || ::fstat(folder.get(), &st) != 0) return false;
      if (st.st_dev != stats_[i].st_dev || st.st_ino != stats_[i].st_ino) {
        errno = ESTALE;
        return false;
      }
      folders_[i] = std::move(folder);
    }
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
    AppendPath(path, name);
    return path;
  }
  // The same, in |path| (replaced; its room kept from walk to walk).
  void AppendPath(std::string& path, const std::string& name = {}) const {
    path.clear();
    for (size_t i = 1; i < names_.size(); ++i) path.append("/").append(names_[i]);
    if (!name.empty()) path.append("/").append(name);
    if (path.empty()) path = "/";
  }

  // The descriptor of where the walk stands (open it first); the chain is
  // spent.
  Descriptor TakeCurrent() { return std::move(folders_.back()); }

 private:
  int Folder(size_t i) const { return i == 0 && root_ >= 0 ? root_ : folders_[i].get(); }
  int Current() const { return Folder(folders_.size() - 1); }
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

  static constexpr size_t kUsualDepth = 16;

  std::vector<std::string> names_;
  std::vector<struct stat> stats_;
  std::vector<Descriptor> folders_;
  int root_ = -1;  // "/" held by another, when folders_[0] is not open
};

}  // namespace

struct GuardedWalkMemo::Entries {
  // What each path asked resolved to (a load asks for a home, or a folder
  // many accounts share, again and again).
  std::unordered_map<std::string, GuardedPath> resolved;
  // The chain each walk through the memo starts from, with the room the
  // last one left it.
  FolderChain spareChain;
  // "/" once, for every walk.
  Descriptor root{::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
  struct stat rootStat {};
  bool rootOpen = root.valid() && ::fstat(root.get(), &rootStat) == 0;

  // By the folder's path, "/" and the name asked.
  std::unordered_map<std::string, EntryLook> looks;
  // By the folder's path, once a name was missing in it.
  std::unordered_map<std::string, std::unordered_map<std::u32string, std::string>> caseless;

  // The key asked last: its room is kept from one look to the next.
  std::string key;
  const EntryLook stale = [] {
    EntryLook look;
    look.error = ESTALE;
    return look;
  }();

  // What |name| is in the folder where |chain| stands, looked at once.
  // |entry| gets it open when it was looked at now. An error (errno) when
  // the chain's folder is no longer the one entered. Valid until the next
  // look.
  const EntryLook& Look(FolderChain& chain, const std::string& name, Descriptor& entry) {
    chain.AppendPath(key, name);
    if (auto found = looks.find(key); found != looks.end()) return found->second;
    EntryLook look;
    if (!chain.OpenCurrentByPath() && !chain.OpenCurrent()) {
      return stale;  // not kept: the walk starts afresh without the memo
    }
    static const std::unordered_map<std::u32string, std::string> kNoNames;
    look = chain.Look(name, entry, &kNoNames);
    if (look.error == ENOENT) {
      // Missing as spelled: the folder's names are read once for every name
      // missing in it.
      const std::string folder = chain.Path();
      auto listed = caseless.find(folder);
      if (listed == caseless.end()) listed = caseless.emplace(folder, chain.CaselessNames()).first;
      look = chain.Look(name, entry, &listed->second);
    }
    return looks.emplace(key, std::move(look)).first->second;
  }
};

namespace {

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
  bool stale = false;  // a folder the memo told of was not there as told
};

// Walks the absolute |path| from "/" under the rule, |user| trusted beside
// root, through |memo| when given. Every component is entered, or with
// |stopAtLast| the walk stops in the folder holding the last one, once
// that one, when it is a link, has been followed too.
WalkEnd Walk(std::string_view path, bool stopAtLast, uid_t user, GuardedWalkMemo::Entries* memo = nullptr) {
  WalkEnd end;
  if (memo != nullptr) end.chain = std::move(memo->spareChain);
  const bool started = memo != nullptr && memo->rootOpen ? end.chain.Start(memo->root.get(), &memo->rootStat)
                                                          : end.chain.Start();
  if (!started) {
    end.error = errno;
    return end;
  }
  PendingNames pending;
  PushComponents(pending, path);
  int& links = end.links;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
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
    Descriptor entry;
    EntryLook own;
    const EntryLook& look = memo != nullptr ? memo->Look(end.chain, name, entry) : (own = end.chain.Look(name, entry));
    if (look.error != 0) {
      if (last && look.error == ENOENT) {
        end.last = name;
        return end;
      }
      end.stale = look.error == ESTALE;
      end.error = look.error;
      return end;
    }
    if (S_ISLNK(look.st.st_mode)) {
      if (!IsTrustedLink(look.st, user) || !end.chain.AllTrusted(user)) {
        end.refusedLink = end.chain.Path(look.spelled);
        end.error = EACCES;
        return end;
      }
      if (look.targetError != 0 || ++links > kMaxLinks) {
        end.error = look.targetError != 0 ? look.targetError : ELOOP;
        return end;
      }
      if (look.target.front() == '/') end.chain.ToRoot();
      PushComponents(pending, look.target);
      continue;
    }
    if (last) {
      end.last = look.spelled;
      end.lastExists = true;
      return end;
    }
    end.chain.Enter(look.spelled, std::move(entry), look.st);
  }
  if (stopAtLast) end.error = EISDIR;
  return end;
}

GuardedPath Resolved(std::string_view path, WalkEnd& end) {
  GuardedPath result;
  result.path = LexicalPathForm(path);  // unless the walk gets through, or refuses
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

}  // namespace

// A path in resolved form (absolute, no empty, "." or ".." name) on which
// no symbolic link stands, every name there as spelled, is what the walk
// would give it, unjudged (plain folders are never judged): the kernel
// tells so in one call that refuses every link on the way. Nullopt for
// any other path, which is walked: a link, a name in another letter case,
// a missing one.
std::optional<GuardedPath> ResolvedWithoutLinks(std::string_view path) {
  int error = 0;
  const Descriptor entry = OpenResolved(path, O_PATH, 0, error);
  struct stat st {};
  if (!entry.valid() || ::fstat(entry.get(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
  GuardedPath found;
  found.path = std::string(path);
  found.exists = true;
  found.directory = S_ISDIR(st.st_mode);
  return found;
}

GuardedPath ResolveGuardedPath(std::string_view path, uid_t user) {
  if (path.empty() || path.front() != '/') return {};
  if (std::optional<GuardedPath> found = ResolvedWithoutLinks(path)) return *std::move(found);
  WalkEnd end = Walk(path, false, user);
  return Resolved(path, end);
}

GuardedWalkMemo::GuardedWalkMemo(uid_t user) : user_(user), entries_(std::make_unique<Entries>()) {}

GuardedWalkMemo::~GuardedWalkMemo() = default;

size_t GuardedWalkMemo::LookupsForTesting() const { return entries_->looks.size(); }

GuardedPath ResolveGuardedPath(std::string_view path, GuardedWalkMemo& memo) {
  if (path.empty() || path.front() != '/') return {};
  std::string key(path);
  if (auto found = memo.entries_->resolved.find(key); found != memo.entries_->resolved.end()) return found->second;
  if (std::optional<GuardedPath> found = ResolvedWithoutLinks(path)) {
    memo.entries_->resolved.emplace(std::move(key), *found);
    return *std::move(found);
  }
  WalkEnd end = Walk(path, false, memo.user_, memo.entries_.get());
  if (end.stale) {
    // The disk changed under what the memo told: forget it, walk afresh.
    memo.entries_ = std::make_unique<GuardedWalkMemo::Entries>();
    end = Walk(path, false, memo.user_);
  }
  GuardedPath result = Resolved(path, end);
  memo.entries_->spareChain = std::move(end.chain);
  memo.entries_->resolved.emplace(std::move(key), result);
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
