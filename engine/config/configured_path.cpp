/*
 * Resolves configured paths under the link rule and keeps, per thread, a chain of
 * CConfiguredPathLoad objects linked through |t_load|. Each load makes itself current when built
 * and puts its outer one back when destroyed, so loads on one thread must end in the reverse order
 * they began. The outermost load owns the walk memo and the set of names already logged, and it
 * clears the login set when it begins. Inner loads hand their refusals outward when they end.
 * Login checks run outside any load and share one process-wide set guarded by |g_toldMutex|.
 */
#include "engine/config/configured_path.h"

#include <mutex>

#include "engine/base/engine_util.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/base/macro_text.h"
#include "platform/files/guarded_path.h"

namespace ZORAD {

namespace {

// The innermost load running on this thread.
thread_local CConfiguredPathLoad* t_load = nullptr;

// A link planted on a configured path is a kept line of the error log.
const platform::log::LineOrigin kRefusalOrigin{{}, platform::log::LineKind::kKept};

// What logins have named since the last load began, so each is named once.
// Bounded: past the bound it starts afresh (and names again).
constexpr size_t kMaxToldAtLogin = 1024;
// Logins run on many threads, so every use of |g_toldAtLogin| takes this mutex.
std::mutex g_toldMutex;
std::set<std::pair<std::string, std::string>> g_toldAtLogin;

bool FirstToldAtLogin(const std::string& path, const std::string& link) {
  std::lock_guard<std::mutex> hold(g_toldMutex);
  // Clearing at the bound means the 1025th distinct pair empties the set, and pairs seen before it
  // are logged once more.
  if (g_toldAtLogin.size() >= kMaxToldAtLogin) g_toldAtLogin.clear();
  return g_toldAtLogin.emplace(path, link).second;
}

void ForgetToldAtLogin() {
  std::lock_guard<std::mutex> hold(g_toldMutex);
  g_toldAtLogin.clear();
}

// Only a leading '/' counts as absolute, so "" and "home/a" are both relative.
bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

platform::files::GuardedPath Resolve(const std::string& path) {
  // Inside a load, the outermost load's memo is shared, so folders common to many paths are walked
  // once.
  platform::files::GuardedPath resolved = t_load != nullptr ? platform::files::ResolveGuardedPath(path, t_load->Memo())
                                                            : platform::files::ResolveGuardedPath(path);
  if (!resolved.refusedLink.empty()) NameRefusedPath(path, resolved.refusedLink);
  return resolved;
}

}  // namespace

std::string ExpandConfiguredPath(std::string_view text, std::string_view home) {
  // The prefix is added to the text first, and the home is stripped of it before the check and the
  // substitution.
  std::string path = EngineUtil::AddLongPathPrefix(text);
  if (path.find(kHomeMacro) != std::string::npos) {
    const std::string homePath = EngineUtil::StripLongPathPrefix(home);
    // With an empty or relative home, "$(HOME)/pub" yields "" rather than "/pub".
    if (!IsAbsolute(homePath)) return {};
    ReplaceMacro(path, kHomeMacro, homePath);
  }
  return Resolve(path).path;
}

std::string ResolveHomeDirectory(std::string_view home) { return Resolve(EngineUtil::StripLongPathPrefix(home)).path; }

std::string CPathRefusal::Text() const {
  return "configured path " + EscapeLogText(path) + " refused: " +
         platform::files::RefusedLinkReason(EscapeLogText(link));
}

std::string CPathRefusal::Notice() const { return EscapeLogText(owner) + ": " + Text(); }

// |outer_| takes the current load before this one replaces it, which forms the chain.
CConfiguredPathLoad::CConfiguredPathLoad(std::string owner) : outer_(t_load), owner_(std::move(owner)) {
  t_load = this;
  if (outer_ == nullptr) {
    ForgetToldAtLogin();
    memo_ = std::make_unique<platform::files::GuardedWalkMemo>();
  }
}

// Only the outermost load creates |memo_|, so inner loads pass the call up the chain.
platform::files::GuardedWalkMemo& CConfiguredPathLoad::Memo() { return outer_ != nullptr ? outer_->Memo() : *memo_; }

CConfiguredPathLoad::~CConfiguredPathLoad() {
  // Moving the refusals outward lets the outermost load's TakeRefusals return every refusal in
  // order.
  if (outer_ != nullptr) {
    for (CPathRefusal& refusal : refusals_) outer_->refusals_.push_back(std::move(refusal));
  }
  t_load = outer_;
}

const std::string& CConfiguredPathLoad::Owner() const {
  // An inner load with no owner asks its outer load, recursively.
  return owner_.empty() && outer_ != nullptr ? outer_->Owner() : owner_;
}

void CConfiguredPathLoad::NameRefusal(const std::string& path, const std::string& link) {
  CConfiguredPathLoad* outermost = this;
  while (outermost->outer_ != nullptr) outermost = outermost->outer_;
  // Duplicates are checked in the outermost load's set, so a pair met in two inner loads is logged
  // once.
  if (!outermost->named_.emplace(path, link).second) return;
  CPathRefusal refusal{Owner(), path, link};
  ErrorLogLine(refusal.Text(), kRefusalOrigin);
  refusals_.push_back(std::move(refusal));
}

std::vector<CPathRefusal> CConfiguredPathLoad::TakeRefusals() { return std::move(refusals_); }

void NameRefusedPath(const std::string& path, const std::string& link) {
  if (t_load != nullptr) t_load->NameRefusal(path, link);
}

// Adopted refusals are appended without the duplicate check and without logging.
void CConfiguredPathLoad::Adopt(std::vector<CPathRefusal> refusals) {
  for (CPathRefusal& refusal : refusals) refusals_.push_back(std::move(refusal));
}

void AdoptRefusals(std::vector<CPathRefusal> refusals) {
  if (t_load != nullptr) t_load->Adopt(std::move(refusals));
}

bool CheckLoginHome(const std::string& account, std::string_view configured, std::string_view resolved,
                    std::optional<CPathRefusal>& refusal, int* error) {
  // Reset first, so a reused optional never keeps a refusal from an earlier login.
  refusal.reset();
  // A home refused at the load resolved to nothing: its configured text
  // tells which link refused it.
  const std::string path = EngineUtil::StripLongPathPrefix(resolved.empty() ? configured : resolved);
  // This runs without a load's memo, so the walk reflects the filesystem as it is now.
  const platform::files::GuardedPath found = platform::files::ResolveGuardedPath(path);
  if (error != nullptr) *error = found.error;
  if (!found.refusedLink.empty()) {
    // The login is refused every time, but it is logged only on the first meeting.
    if (FirstToldAtLogin(path, found.refusedLink)) {
      refusal = CPathRefusal{"account " + account, path, found.refusedLink};
      ErrorLogLine(refusal->Text(), kRefusalOrigin);
    }
    return false;
  }
  // A home that was empty at the load stays refused: resolved "" with configured "/home/a" returns
  // false even when "/home/a" is now a directory.
  return !resolved.empty() && found.directory;
}

}  // namespace ZORAD
