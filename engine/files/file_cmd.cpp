/*
 * Answers the FTP file commands of one control connection: each argument is made absolute against
 * the current FTP directory, mapped through the account's home folder and virtual links to a real
 * path, and resolved. Rights are judged on that resolved text, and the entry is then reached with
 * calls that follow nothing, under a lease from the global open-file table. The current real and
 * FTP directories are shared with other threads under a mutex. RNFR leaves an absolute source path
 * that the next RNTO consumes. A rename that must copy between file systems can run on the
 * blocking runner and answer later through the deferred reply.
 */
#include "engine/files/file_cmd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/engine_util.h"
#include "engine/config/configured_path.h"
#include "engine/config/dir_access.h"
#include "engine/config/reply_texts.h"
#include "engine/config/server_conf.h"
#include "engine/config/shortage.h"
#include "engine/config/user_conf.h"
#include "engine/files/file_replies.h"
#include "engine/files/ftp_path.h"
#include "engine/session/command_args.h"
#include "engine/session/session.h"
#include "platform/files/entry_path.h"
#include "platform/files/letter_case.h"
#include "platform/files/no_replace_move.h"
#include "platform/files/open_file_table.h"
#include "platform/files/real_path.h"
#include "platform/files/resolved_access.h"

namespace ZORAD {

namespace {

using platform::files::FileLease;
using platform::files::MoveResult;
using platform::files::OpenFileTable;
using platform::files::ShareMode;

// The reply every command gives when its required argument is missing.
std::string SyntaxError() { return Reply(ReplyCode::kSyntaxError, kTextSyntax); }

// RMD of a folder that holds anything, what an account sees or not.
constexpr std::string_view kNotEmptyText = "Directory not empty.";

// What another command or a transfer holds (open_file_table.h): a passing
// state, so the client may try again.
std::string InUseReply(const std::string& ftp) {
  // The FTP path is shown in double quotes, e.g. "/a.txt": In use, try again later.
  return Reply(ReplyCode::kFileBusy, "\"" + ftp + "\": In use, try again later.");
}

// Stores the reply and reports it as given, so each one-line command wrapper below is a single
// return.
CFileCmd::Outcome Answer(std::string& reply, std::string text) {
  reply = std::move(text);
  return CFileCmd::Outcome::kAnswered;
}

// STRU F and MODE S: the one structure and the one mode there are.
std::string OnlyValue(const std::string& argument, std::string_view accepted, unsigned text) {
  // An empty argument is a syntax error, not an unsupported value.
  if (argument.empty()) return SyntaxError();
  // Compared in upper case, so "f" and "F" are both accepted; any other value gets
  // kParameterNotImplemented.
  if (ToUpperAscii(argument) != accepted) return Reply(ReplyCode::kParameterNotImplemented, kTextTypeNotImplemented);
  return Reply(ReplyCode::kOkay, text);
}

// The modification time of a file in UTC as YYYYMMDDhhmmss.
std::optional<std::string> UtcModificationTime(const struct stat& st) {
  struct tm utc;
  const time_t seconds = st.st_mtim.tv_sec;
  // gmtime_r fails when the year does not fit a struct tm; MDTM then answers as if there were no
  // file.
  if (::gmtime_r(&seconds, &utc) == nullptr) return std::nullopt;
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted to give the calendar year and
  // a month from 01 to 12.
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return std::string(text);
}

// The entry a rename creates: the directory of the mapped target |lexical|
// resolved, then its last component as the client wrote it. nullopt when
// the name is taken (in any letter case) by an entry other than |source|
// itself, or when the directory does not resolve: renaming a file to
// another spelling of its own name is a rename, not a replacement.
std::optional<std::string> RenameTargetEntry(const std::string& lexical, const std::string& source) {
  // Only the folder part is resolved, so links among the folders are followed; the last component
  // keeps the client's spelling.
  const std::optional<std::string> dir = platform::files::ParentOfRealPath(lexical);
  const std::optional<std::string> resolvedDir = dir ? platform::files::ResolveRealPath(*dir) : std::nullopt;
  const std::string_view name = platform::files::LastComponent(lexical);
  // With no resolvable directory or no last component there is no entry to create.
  if (!resolvedDir || name.empty()) return std::nullopt;
  // Avoids a doubled slash: directory "/" with name "x" gives "/x", while "/srv" gives "/srv/x".
  std::string wanted = *resolvedDir == "/" ? "/" : *resolvedDir + "/";
  wanted += name;
  // The wanted name may already exist in another letter case; only when that entry is the source
  // itself (renaming "a.txt" to "A.TXT") does the rename go on under the new spelling.
  if (std::optional<std::string> existing = platform::files::ResolveLetterCase(wanted)) {
    if (*existing != source) return std::nullopt;
  }
  return wanted;
}

bool IsDirectoryOrAbove(const std::string& directory, const std::string& path) {
  // True for the same path, or when EngineUtil::IsPathPrefix reports |directory| as a prefix of
  // |path|; the directory always comes first.
  return path == directory || EngineUtil::IsPathPrefix(directory, path);
}

// The status of the resolved |path|, reached without following anything.
std::optional<struct stat> StatusOf(const std::optional<std::string>& path) {
  struct stat st;
  // A missing path and a failed stat both become nullopt, so callers test one value.
  if (!path || platform::files::StatResolved(*path, st) != 0) return std::nullopt;
  return st;
}

// False for nullopt as well as for any non-directory.
bool IsDirectory(const std::optional<struct stat>& status) { return status && S_ISDIR(status->st_mode); }

}  // namespace

// |configuration| may be null; DeletesToTrash then answers false.
CFileCmd::CFileCmd(CServerConf* configuration) : configuration_(configuration) {}

CFileCmd::~CFileCmd() = default;

void CFileCmd::SetSession(CSession* session) { session_ = session; }

// Both are kept together: RunBlocking hands work to runner_ and passes the completion's text to
// answer_.
void CFileCmd::SetBlockingRunner(BlockingRunner runner, DeferredReply answer) {
  runner_ = std::move(runner);
  answer_ = std::move(answer);
}

// The cached home is cleared so that Home() resolves it afresh for this account before the
// directories are set to it and "/".
void CFileCmd::Login(CUserConf* user) {
  user_ = user;
  home_.clear();
  homeConfigured_.clear();
  SetCurrentDirs(Home(), "/");
}

const std::string& CFileCmd::Home() const {
  // Without a logged-in user, the empty cached string is returned.
  if (user_ == nullptr) {
    home_.clear();
    return home_;
  }
  std::string configured = user_->GetHomeDir();
  // The home is walked again only when none is cached, when the account's configured path changed,
  // or when the cached folder can no longer be reached without a link.
  if (home_.empty() || configured != homeConfigured_ || !platform::files::HoldsNoLink(home_)) {
    home_ = ResolveHomeDirectory(configured);
    homeConfigured_ = std::move(configured);
  }
  return home_;
}

// Skips the HoldsNoLink check that Home() makes. It falls back to Home() when nothing is cached
// yet or the configured path changed.
const std::string& CFileCmd::KnownHome() const {
  if (user_ == nullptr || home_.empty() || user_->GetHomeDir() != homeConfigured_) return Home();
  return home_;
}

std::optional<std::string> CFileCmd::OpenPlainFile(const std::string& ftp, platform::files::RegularFile& opened) const {
  if (user_ == nullptr) return std::nullopt;
  // Uses the home as last found; the no-link open below refuses a home that was swapped for a link
  // since then.
  const CPathMapper mapper = MapperBeside(KnownHome());
  std::optional<std::string> lexical = mapper.MapPath(ftp);
  int error = 0;
  // A failed mapping, an over-long real path, or a spelling that enters a non-folder returns
  // nullopt, so Retr falls back to the full resolution.
  if (!lexical || lexical->size() > kMaxFtpPathBytes || !EntersOnlyFolders(mapper, ftp, error)) return std::nullopt;
  // Judged on the path as mapped: once the open below has proven it to be
  // its own resolution, that is the resolved path the rights are about.
  if (!HasRight(DirRight::kRead, *lexical)) return std::nullopt;
  // PathWalk::kNoLinks refuses any link on the way, so a successful open proves that |lexical| is
  // its own resolution.
  platform::files::RegularFile file =
      platform::files::OpenRegularFile(*lexical, O_RDONLY, 0, platform::files::PathWalk::kNoLinks);
  if (!file.valid()) return std::nullopt;
  // |opened| is changed only on success.
  opened = std::move(file);
  return lexical;
}

std::string CFileCmd::GetCurrentRealDir() const {
  // Returns a copy taken under the lock, so other threads never read a string while it is being
  // written.
  std::lock_guard<std::mutex> hold(dirMutex_);
  return currentRealDir_;
}

std::string CFileCmd::GetCurrentFtpDir() const {
  std::lock_guard<std::mutex> hold(dirMutex_);
  return currentFtpDir_;
}

void CFileCmd::SetCurrentDirs(const std::string& realDir, const std::string& ftpDir) {
  // Both directories are written under one lock.
  std::lock_guard<std::mutex> hold(dirMutex_);
  currentRealDir_ = realDir;
  currentFtpDir_ = ftpDir;
}

std::optional<std::string> CFileCmd::ResolvedCurrentDir() const {
  // nullopt when the current directory no longer resolves, for example after it was removed by
  // another session.
  return platform::files::ResolveRealPath(GetCurrentRealDir());
}

void CFileCmd::LeaveRemovedDir(const std::string& currentResolved, const std::string& removed) {
  // An empty |currentResolved| means the current directory did not resolve before the removal, so
  // it is left alone. Example: removing "/h/a" while in "/h/a/b" returns to the home and "/".
  if (currentResolved.empty() || !IsDirectoryOrAbove(removed, currentResolved)) return;
  SetCurrentDirs(Home(), "/");
}

// ---- Paths ------------------------------------------------------------------------

void CFileCmd::ResolveFileArg(std::string& argument) const {
  // Purely textual; the disk is not looked at.
  argument = MakeAbsoluteFtpPath(GetCurrentFtpDir(), argument);
}

void CFileCmd::ResolveDirArg(std::string& argument) const {
  ResolveFileArg(argument);
  // At most one trailing slash is dropped, and "/" itself is kept: "/a/" becomes "/a", "/" stays
  // "/".
  if (argument.size() >= 2 && argument.back() == '/') argument.pop_back();
}

CPathMapper CFileCmd::MakeMapper() const {
  // Without a user, the mapper gets an empty home and no links or virtual directories.
  if (user_ == nullptr) return CPathMapper({}, {}, {});
  return MapperBeside(Home());
}

// Dereferences user_; both callers check it for null first.
CPathMapper CFileCmd::MapperBeside(const std::string& home) const {
  std::vector<CVLinkItem> links;
  std::vector<CVDirItem> dirs;
  user_->CollectVirtualLinks(links);
  user_->CollectVirtualDirs(dirs);
  return CPathMapper(home, std::move(links), std::move(dirs));
}

std::string CFileCmd::RealToFtpPath(const std::string& realPath) const {
  // A new mapper is built on each call, so the account's current configuration applies.
  return MakeMapper().RealToFtpPath(realPath);
}

std::string CFileCmd::Refusal(const std::string& ftp, int error, std::string designed) {
  // A resource shortage (full disk, quota, descriptors, memory) outranks every other reply.
  if (std::string shortage = ShortageReply(error); !shortage.empty()) return shortage;
  // Any error other than ENAMETOOLONG, 0 included, keeps the designed reply; a too-long name gets
  // the system's own description of the error.
  if (error != ENAMETOOLONG) return designed;
  return Reply(ReplyCode::kFileUnavailable, "\"" + ftp + "\": " + ::strerrordesc_np(error));
}

CFileCmd::Target CFileCmd::Resolve(const std::string& ftpPath) const {
  Target target;
  target.ftp = ftpPath;
  const CPathMapper mapper = MakeMapper();
  std::optional<std::string> lexical = mapper.MapPath(ftpPath);
  if (!lexical) {
    // Mapping fails for spellings the normaliser refuses. Only a too-long name is recorded; the
    // other failures leave error 0, so the caller's designed reply is sent.
    if (FtpPathError(ftpPath) == ENAMETOOLONG) target.error = ENAMETOOLONG;
    return target;
  }
  // Below a deep home folder or link target the real path may be longer
  // than the file system takes, although the FTP path is not.
  if (lexical->size() > kMaxFtpPathBytes) {
    // Example: a 200-byte FTP path under a deep home folder can map to a real path over
    // kMaxFtpPathBytes.
    target.error = ENAMETOOLONG;
    return target;
  }
  // May set target.error to ENAMETOOLONG; the target then stays unmapped.
  if (!EntersOnlyFolders(mapper, ftpPath, target.error)) return target;
  target.mapped = true;
  target.lexical = std::move(*lexical);
  // |real| matches the disk's letter case, while |lexical| keeps the client's spelling for new
  // names.
  target.real = platform::files::SpellLikeDisk(target.lexical);
  return target;
}

CFileCmd::Target CFileCmd::ResolveFile(const std::string& argument) const {
  std::string ftp = argument;
  ResolveFileArg(ftp);
  return Resolve(ftp);
}

CFileCmd::Target CFileCmd::ResolveDir(const std::string& argument) const {
  std::string ftp = argument;
  ResolveDirArg(ftp);
  Target target = Resolve(ftp);
  // The directory form drops a trailing "/" so that MKD makes "new/"; what
  // such a name finds must still be a folder: "LIST a.txt/" lists no file.
  if (target.mapped && argument.size() >= 2 && argument.back() == '/') {
    const std::optional<platform::files::RealEntry> entry = ExistingEntry(target);
    if (entry && !S_ISDIR(entry->status.st_mode)) target.mapped = false;
  }
  return target;
}

std::optional<std::string> CFileCmd::ResolveExisting(const Target& target) {
  // An unmapped target gives nullopt without touching the disk.
  return target.mapped ? platform::files::ResolveRealPath(target.real) : std::nullopt;
}

std::optional<platform::files::RealEntry> CFileCmd::ExistingEntry(const Target& target) {
  return target.mapped ? platform::files::ResolveRealEntry(target.real) : std::nullopt;
}

bool CFileCmd::EntersOnlyFolders(const CPathMapper& mapper, const std::string& ftpPath, int& error) const {
  const std::optional<std::vector<std::string>> folders = FtpPathFoldersEntered(ftpPath);
  // A spelling FtpPathFoldersEntered rejects counts as entering a non-folder; |error| is left
  // unchanged.
  if (!folders) return false;
  for (const std::string& folder : *folders) {
    const std::optional<std::string> real = mapper.MapPath(folder);
    if (!real) {
      if (FtpPathError(folder) == ENAMETOOLONG) error = ENAMETOOLONG;
      return false;
    }
    // An existing directory is passed; every other folder must be judged.
    if (platform::files::IsExistingDirectory(*real)) continue;
    // The nearest place that exists decides whether the account may learn
    // that this is no folder.
    for (std::optional<std::string> place = real; place; place = platform::files::ParentOfRealPath(*place)) {
      const std::optional<std::string> resolved = platform::files::ResolveRealPath(*place);
      if (!resolved) continue;
      // Example: "/a.txt/../b" with "/a.txt" a reachable file is refused, so it does not become
      // "/b".
      if (user_ != nullptr && user_->ReachesResolved(*resolved)) return false;
      break;
    }
  }
  return true;
}

bool CFileCmd::HasRight(uint32_t right, const std::string& resolved) const {
  // Always false without a logged-in user.
  return user_ != nullptr && user_->CheckResolvedAccess(right, resolved);
}

std::optional<struct stat> CFileCmd::ReachableFileStatus(const Target& target) const {
  const std::optional<platform::files::RealEntry> entry = ExistingEntry(target);
  // A symbolic link whose target lies outside the account's reached folders is treated as missing,
  // as is any non-regular entry.
  if (!entry || !S_ISREG(entry->status.st_mode) || user_ == nullptr || !user_->ReachesResolved(entry->path))
    return std::nullopt;
  return entry->status;
}

bool CFileCmd::IsEntryOf(const std::string& entry, const std::string& resolved) const {
  // The plain case: the entry reached without following is the very path that was judged.
  if (entry == resolved) return true;
  const std::optional<struct stat> status = StatusOf(entry);
  const std::optional<std::string> folder = platform::files::ParentOfRealPath(entry);
  // Otherwise the entry must itself be a symbolic link (StatusOf follows nothing) that resolves to
  // |resolved| and lies in a folder the account reaches.
  return status && S_ISLNK(status->st_mode) && platform::files::ResolveRealPath(entry) == resolved && folder &&
         user_ != nullptr && user_->ReachesResolved(*folder);
}

std::string CFileCmd::CreationRefusal(const Target& target) const {
  const std::optional<std::string> parent =
      target.mapped ? platform::files::ParentOfRealPath(target.real) : std::nullopt;
  // Only a missing parent can earn "no such file"; an existing parent always gives "denied".
  if (parent && user_ != nullptr && !EngineUtil::DirExists(*parent)) {
    // Climbs to the nearest ancestor that exists. Example: for "/h/x/y/new" with "/h/x" missing,
    // the answer is "no such file" when the account reaches "/h".
    for (auto up = platform::files::ParentOfRealPath(*parent); up; up = platform::files::ParentOfRealPath(*up)) {
      if (!EngineUtil::DirExists(*up)) continue;
      if (user_->Reaches(*up)) return FileReply(ReplyCode::kFileUnavailable, kTextNoFileOrDir, target.ftp);
      break;
    }
  }
  return FileReply(ReplyCode::kFileUnavailable, kTextDenied, target.ftp);
}

bool CFileCmd::DeletesToTrash() const {
  // False when no configuration was given.
  return configuration_ != nullptr && configuration_->Settings()->delToRecycleBin;
}

bool CFileCmd::IsHomeOrAbove(const std::string& resolved) const {
  const std::string& home = Home();
  // Argument order matters: true when |resolved| equals the home or lies above it. An empty home
  // (no user) is never matched.
  return !home.empty() && IsDirectoryOrAbove(resolved, home);
}

CFileCmd::Outcome CFileCmd::RunBlocking(BlockingLane lane, std::function<bool(const CJobStop& stop)> work,
                                        Completion finish, std::string& reply) {
  // Without a runner, the work runs on the calling thread with a default CJobStop and is answered
  // at once.
  if (!runner_) {
    reply = finish(work(CJobStop()));
    return Outcome::kAnswered;
  }
  // The work and the completion run at different times, possibly on different threads; the shared
  // flag outlives both.
  auto succeeded = std::make_shared<bool>(false);
  // Work that throws (memory ran out) fails as any failed work: it is
  // answered, and nobody is left waiting.
  const bool queued = runner_(
      lane,
      [work = std::move(work), succeeded](const CJobStop& stop) {
        try {
          *succeeded = work(stop);
        } catch (...) {
          *succeeded = false;
        }
      },
      [this, finish, succeeded] { answer_(finish(*succeeded)); });
  // When the work is queued, |reply| stays untouched; the answer comes later.
  if (queued) return Outcome::kPending;
  // When it is not queued, neither callback will run, so finish(false) here releases what the
  // completion holds (RNTO's leases) and answers failure.
  reply = finish(false);
  return Outcome::kAnswered;
}

// ---- Commands that answer at once -------------------------------------------------

CFileCmd::Outcome CFileCmd::Stru(const std::string& argument, std::string& reply) {
  return Answer(reply, OnlyValue(argument, "F", kTextStructure));
}

CFileCmd::Outcome CFileCmd::Mode(const std::string& argument, std::string& reply) {
  return Answer(reply, OnlyValue(argument, "S", kTextMode));
}

CFileCmd::Outcome CFileCmd::Cwd(const std::string& argument, std::string& reply) {
  return Answer(reply, CwdReply(argument));
}

CFileCmd::Outcome CFileCmd::Cdup(const std::string&, std::string& reply) {
  // The ".." is appended textually and left to Resolve to canonicalise and check.
  return Answer(reply, ChangeDirectory(GetCurrentFtpDir() + "/.."));
}

CFileCmd::Outcome CFileCmd::Mkd(const std::string& argument, std::string& reply) {
  return Answer(reply, MkdReply(argument));
}

CFileCmd::Outcome CFileCmd::Pwd(const std::string&, std::string& reply) { return Answer(reply, PwdReply()); }

CFileCmd::Outcome CFileCmd::Size(const std::string& argument, std::string& reply) {
  return Answer(reply, SizeReply(argument));
}

CFileCmd::Outcome CFileCmd::Mdtm(const std::string& argument, std::string& reply) {
  return Answer(reply, MdtmReply(argument));
}

CFileCmd::Outcome CFileCmd::Rnfr(const std::string& argument, std::string& reply) {
  return Answer(reply, RnfrReply(argument));
}

// ---- Directories --------------------------------------------------------------------

std::string CFileCmd::PwdReply() const {
  // QuoteFtpPathFor257 doubles each '"', as kPathCreated replies require.
  return DirReply(ReplyCode::kPathCreated, kTextCurrentDir, QuoteFtpPathFor257(GetCurrentFtpDir()));
}

std::string CFileCmd::CwdReply(const std::string& argument) {
  if (argument.empty()) return SyntaxError();
  std::string ftp = argument;
  ResolveDirArg(ftp);
  return ChangeDirectory(ftp);
}

std::string CFileCmd::ChangeDirectory(const std::string& ftpPath) {
  const Target target = Resolve(ftpPath);
  // Prepared as the refusal, so each early return below sends it.
  std::string reply = Refusal(ftpPath, target.error, DirReply(ReplyCode::kFileUnavailable, kTextNoDir, ftpPath));
  const std::optional<platform::files::RealEntry> entry = ExistingEntry(target);
  if (!entry || !S_ISDIR(entry->status.st_mode)) return reply;
  // Entering a directory needs the list right on its resolved path.
  if (!HasRight(DirRight::kList, entry->path)) return FileReply(ReplyCode::kFileUnavailable, kTextDenied, ftpPath);
  // The new FTP directory is mapped back from the real path, so PWD shows its canonical form. When
  // it has none, the directories stay and the prepared refusal is sent.
  const std::string ftp = RealToFtpPath(target.real);
  if (!ftp.empty()) {
    SetCurrentDirs(target.real, ftp);
    reply = DirReply(ReplyCode::kFileActionDone, kTextCwdDone, ftp);
  }
  if (session_ != nullptr) session_->OnChangeDir(GetCurrentRealDir());
  return reply;
}

std::string CFileCmd::MkdReply(const std::string& argument) {
  if (argument.empty()) return SyntaxError();
  const Target target = ResolveDir(argument);
  if (!target.mapped)
    return Refusal(target.ftp, target.error, FileReply(ReplyCode::kFileUnavailable, kTextFailed, target.ftp));
  const std::optional<std::string> entry = platform::files::ResolveExistingOrNew(target.real);
  // An existing directory is reported as existing before any right is checked.
  if (IsDirectory(StatusOf(entry))) return DirReply(ReplyCode::kFileUnavailable, kTextDirExists, target.ftp);
  // Either no resolvable place or no make-dir right there: CreationRefusal decides between missing
  // and denied.
  if (!entry || !HasRight(DirRight::kMakeDir, *entry)) return CreationRefusal(target);
  if (const int error = platform::files::MakeDirectoryResolved(*entry, 0777); error != 0) {
    return Refusal(target.ftp, error, FileReply(ReplyCode::kFileUnavailable, kTextFailed, target.ftp));
  }
  // Drops the parent's cached listing so the next LIST shows the new folder.
  DropCachedListing(*entry);
  if (session_ != nullptr) session_->OnDirCreated(*entry);
  return DirReply(ReplyCode::kPathCreated, kTextDirCreated, QuoteFtpPathFor257(target.ftp));
}

CFileCmd::Outcome CFileCmd::Rmd(const std::string& argument, std::string& reply) {
  if (argument.empty()) {
    reply = SyntaxError();
    return Outcome::kAnswered;
  }
  const Target target = ResolveDir(argument);
  // The default denial, kept for the root and for the home or view checks below.
  reply = FileReply(ReplyCode::kFileUnavailable, kTextDenied, target.ftp);
  // The FTP root is never removed.
  if (target.ftp == "/") return Outcome::kAnswered;
  const std::optional<std::string> resolved = ResolveExisting(target);
  if (!IsDirectory(StatusOf(resolved))) {
    reply = Refusal(target.ftp, target.error, DirReply(ReplyCode::kFileUnavailable, kTextNoDir, target.ftp));
    return Outcome::kAnswered;
  }
  // The home or any folder holding it is refused, as is a folder the account may not view.
  if (IsHomeOrAbove(*resolved) || !HasRight(DirRight::kView, *resolved)) return Outcome::kAnswered;
  reply = FileReply(ReplyCode::kFileUnavailable, kTextFailed, target.ftp);
  // A symbolic link to a directory names no directory of its own.
  const std::optional<std::string> entry = platform::files::ResolveEntryPath(target.real);
  if (entry != resolved) return Outcome::kAnswered;
  // An exclusive lease fails while any transfer or command holds the entry.
  FileLease lease = OpenFileTable::Global().Acquire(*entry, ShareMode::kExclusive);
  if (!lease) {
    reply = InUseReply(target.ftp);
    return Outcome::kAnswered;
  }
  // An empty folder only: clients remove a tree themselves, file by file,
  // and rely on this refusal for everything they did not name (hidden dot
  // files included). One system call: no walk, nothing for the Trash.
  const std::string current = ResolvedCurrentDir().value_or(std::string());
  if (const int error = platform::files::RemoveDirectoryResolved(*entry); error != 0) {
    // rmdir may report a non-empty directory as either ENOTEMPTY or EEXIST; both get the not-empty
    // text.
    reply = error == ENOTEMPTY || error == EEXIST ? Reply(ReplyCode::kFileUnavailable, kNotEmptyText)
                                                  : Refusal(target.ftp, error, reply);
    return Outcome::kAnswered;
  }
  // Moves the session home if it stood in the removed folder, then drops stale listings and tells
  // the session.
  LeaveRemovedDir(current, *entry);
  DropCachedListing(*entry);
  if (session_ != nullptr) session_->OnDirDeleted(*entry);
  reply = DirReply(ReplyCode::kFileActionDone, kTextDirRemoved, target.ftp);
  return Outcome::kAnswered;
}

// ---- Files ---------------------------------------------------------------------

CFileCmd::Outcome CFileCmd::Dele(const std::string& argument, std::string& reply) {
  if (argument.empty()) {
    reply = SyntaxError();
    return Outcome::kAnswered;
  }
  const Target target = ResolveFile(argument);
  const std::optional<std::string> resolved = ResolveExisting(target);
  const std::optional<struct stat> status = StatusOf(resolved);
  // Missing entries and directories both get "no such file".
  if (!status || S_ISDIR(status->st_mode)) {
    reply = Refusal(target.ftp, target.error, FileReply(ReplyCode::kFileUnavailable, kTextNoFile, target.ftp));
    return Outcome::kAnswered;
  }
  // Only a regular file reports a size to the session; other entries report 0.
  const uint64_t size = S_ISREG(status->st_mode) ? static_cast<uint64_t>(status->st_size) : 0;
  if (!HasRight(DirRight::kDelete, *resolved)) {
    reply = FileReply(ReplyCode::kFileUnavailable, kTextDenied, target.ftp);
    return Outcome::kAnswered;
  }
  reply = FileReply(ReplyCode::kFileUnavailable, kTextFailed, target.ftp);
  const std::optional<std::string> entry = platform::files::ResolveEntryPath(target.real);
  // The entry may be a link leading to |resolved|; the link itself is what is deleted.
  if (!entry || !IsEntryOf(*entry, *resolved)) return Outcome::kAnswered;
  FileLease lease = OpenFileTable::Global().Acquire(*entry, ShareMode::kExclusive);
  if (!lease) {
    reply = InUseReply(target.ftp);
    return Outcome::kAnswered;
  }
  // Goes to the Trash when configured, else is removed; on failure the prepared "failed" reply is
  // sent.
  if (!EngineUtil::DeleteFileOrRecycle(*entry, DeletesToTrash())) return Outcome::kAnswered;
  DropCachedListing(*entry);
  reply = FileReply(ReplyCode::kFileActionDone, kTextDeleted, target.ftp);
  if (session_ != nullptr) session_->OnFileDeleted(*entry, size);
  return Outcome::kAnswered;
}

std::string CFileCmd::SizeReply(const std::string& argument) const {
  if (argument.empty()) return SyntaxError();
  const Target target = ResolveFile(argument);
  // Refused, non-regular and unreachable files all answer as missing.
  const std::optional<struct stat> status = ReachableFileStatus(target);
  if (!status)
    return Refusal(target.ftp, target.error, FileReply(ReplyCode::kFileUnavailable, kTextNoFile, target.ftp));
  // st_size is sent as an unsigned decimal byte count.
  return Reply(ReplyCode::kFileStatus, std::to_string(static_cast<uint64_t>(status->st_size)));
}

std::string CFileCmd::MdtmReply(const std::string& argument) const {
  if (argument.empty()) return SyntaxError();
  const Target target = ResolveFile(argument);
  std::optional<std::string> time;
  // A file that is reachable but whose time gmtime_r cannot convert is also answered as missing.
  if (const std::optional<struct stat> status = ReachableFileStatus(target)) time = UtcModificationTime(*status);
  if (!time) return Refusal(target.ftp, target.error, FileReply(ReplyCode::kFileUnavailable, kTextNoFile, target.ftp));
  return Reply(ReplyCode::kFileStatus, *time);
}

// ---- Renames ---------------------------------------------------------------------

std::string CFileCmd::RnfrReply(const std::string& argument) {
  // Cleared first, so a refused RNFR leaves no source for a following RNTO.
  renameSource_.clear();
  if (argument.empty()) return SyntaxError();
  const Target source = ResolveFile(argument);
  // Only a mapping error is refused here; a missing source is accepted now and reported by RNTO.
  if (source.error != 0)
    return Refusal(source.ftp, source.error, FileReply(ReplyCode::kFileUnavailable, kTextNoFileOrDir, source.ftp));
  const std::optional<std::string> resolved = ResolveExisting(source);
  // The home folder and anything holding it cannot be renamed.
  if (resolved && IsHomeOrAbove(*resolved)) return FileReply(ReplyCode::kFileUnavailable, kTextDenied, source.ftp);
  // Stored absolute, so a CWD between RNFR and RNTO does not change the source.
  renameSource_ = source.ftp;
  return Reply(ReplyCode::kNeedMore, kTextOkay);
}

CFileCmd::Outcome CFileCmd::Rnto(const std::string& argument, std::string& reply) {
  if (argument.empty()) {
    reply = SyntaxError();
    return Outcome::kAnswered;
  }
  // An RNTO with no pending RNFR is out of sequence.
  if (renameSource_.empty()) {
    reply = Reply(ReplyCode::kBadSequence, kTextBadSequence);
    return Outcome::kAnswered;
  }
  // std::exchange takes and clears the source, so each RNFR serves one RNTO even when that RNTO
  // fails; the source is resolved again now.
  const Target source = Resolve(std::exchange(renameSource_, std::string()));
  const Target target = ResolveFile(argument);
  const std::optional<std::string> resolved = ResolveExisting(source);
  const std::optional<struct stat> status = StatusOf(resolved);
  if (!status) {
    reply = FileReply(ReplyCode::kFileUnavailable, kTextNoFileOrDir, source.ftp);
    return Outcome::kAnswered;
  }
  const bool isDir = S_ISDIR(status->st_mode);
  // Anything that is not a directory (links and special files included) is handled as a file.
  const bool isFile = !isDir;
  reply = Refusal(target.ftp, target.error,
                  RenameReply(ReplyCode::kFileUnavailable, kTextRenameDenied, source.ftp, target.ftp));
  // Prepared as the denial, including Refusal's too-long-name and shortage cases for the target.
  if (!target.mapped || IsHomeOrAbove(*resolved)) return Outcome::kAnswered;
  // The target is judged where it is to be made: in its resolved folder.
  const std::optional<std::string> judged = platform::files::ResolveExistingOrNew(target.real);
  if (!judged) return Outcome::kAnswered;
  // A file needs delete on the source and write where the target is made; a directory needs view
  // on the source and make-dir at the target.
  const bool allowed = isFile ? HasRight(DirRight::kDelete, *resolved) && HasRight(DirRight::kWrite, *judged)
                              : HasRight(DirRight::kView, *resolved) && HasRight(DirRight::kMakeDir, *judged);
  if (!allowed) return Outcome::kAnswered;

  reply = RenameReply(ReplyCode::kFileUnavailable, kTextRenameFailed, source.ftp, target.ftp);
  const std::optional<std::string> from = platform::files::ResolveEntryPath(source.real);
  // nullopt when the target name is taken by another entry or its folder does not resolve; a
  // rename never replaces an existing entry.
  const std::optional<std::string> to = from ? RenameTargetEntry(target.lexical, *from) : std::nullopt;
  if (!from || !to || !IsEntryOf(*from, *resolved)) return Outcome::kAnswered;
  // The target entry's folder must be the one the rights were judged in; a folder swapped in
  // between makes the rename fail.
  if (platform::files::ParentOfRealPath(*to) != platform::files::ParentOfRealPath(*judged)) return Outcome::kAnswered;
  // A folder moved into itself: the two leases would refuse each other.
  if (IsDirectoryOrAbove(*from, *to)) return Outcome::kAnswered;
  OpenFileTable& table = OpenFileTable::Global();
  // Shared because the completion, a copyable std::function, carries the leases and may run later
  // on the strand.
  auto leases = std::make_shared<std::array<FileLease, 2>>();
  (*leases)[0] = table.Acquire(*from, ShareMode::kExclusive);
  (*leases)[1] = table.Acquire(*to, ShareMode::kExclusive);
  if (!(*leases)[0] || !(*leases)[1]) {
    // Names whichever side was busy: the target when the source's lease was granted.
    reply = InUseReply((*leases)[0] ? target.ftp : source.ftp);
    return Outcome::kAnswered;
  }

  // Only a renamed directory can take the current directory with it.
  const std::string current = isDir ? ResolvedCurrentDir().value_or(std::string()) : std::string();
  auto finish = [this, leases, current, from = *from, to = *to, sourceFtp = source.ftp,
                 targetFtp = target.ftp](bool succeeded) {
    // The leases are released before either reply, on success and failure alike.
    for (FileLease& lease : *leases) lease.Release();
    if (!succeeded) return RenameReply(ReplyCode::kFileUnavailable, kTextRenameFailed, sourceFtp, targetFtp);
    LeaveRemovedDir(current, from);
    DropCachedListing(from);
    DropCachedListing(to);
    if (session_ != nullptr) session_->OnFileRenamed(from, to);
    return RenameReply(ReplyCode::kFileActionDone, kTextMoved, sourceFtp, targetFtp);
  };
  const MoveResult moved = platform::files::RenameWithoutReplacing(*from, *to);
  // Only files are copied between file systems; a directory there answers the rename as failed.
  if (moved == MoveResult::kOtherFileSystem && isFile) {
    return RunBlocking(
        BlockingLane::kLong,
        [from = *from, to = *to](const CJobStop& stop) {
          // The copy polls the runner's stop request between chunks.
          return platform::files::MoveFileByCopy(from, to, [&stop] { return stop.Requested(); }) == MoveResult::kMoved;
        },
        std::move(finish), reply);
  }
  reply = finish(moved == MoveResult::kMoved);
  return Outcome::kAnswered;
}

// ---- Transfers ---------------------------------------------------------------------

bool CFileCmd::Retr(const std::string& argument, std::string& reply, std::string& realPath,
                    platform::files::RegularFile* opened) {
  // Cleared, so every false return leaves it empty.
  realPath.clear();
  if (argument.empty()) {
    reply = SyntaxError();
    return false;
  }
  std::string ftp = argument;
  ResolveFileArg(ftp);
  // The fast open is tried only when the caller wants the opened file.
  std::optional<std::string> path = opened != nullptr ? OpenPlainFile(ftp, *opened) : std::nullopt;
  if (!path) {
    // The full resolution: links and other letter cases are followed, and regular files only are
    // accepted.
    const Target target = Resolve(ftp);
    const std::optional<platform::files::RealEntry> entry = ExistingEntry(target);
    if (!entry || !S_ISREG(entry->status.st_mode)) {
      reply = Refusal(target.ftp, target.error, FileReply(ReplyCode::kFileUnavailable, kTextNoFileOrDir, target.ftp));
      return false;
    }
    if (!HasRight(DirRight::kRead, entry->path)) {
      reply = FileReply(ReplyCode::kFileUnavailable, kTextDenied, target.ftp);
      return false;
    }
    path = entry->path;
  }
  // A file being written (an upload) is not read: said now, rather than
  // after the preliminary reply as a failed transfer. The transfer takes
  // its own lease when it opens the file.
  if (!OpenFileTable::Global().Acquire(*path, ShareMode::kRead)) {
    reply = InUseReply(ftp);
    return false;
  }
  realPath = std::move(*path);
  reply = FileReply(ReplyCode::kOpeningData, kTextOpening, ftp);
  return true;
}

bool CFileCmd::Stor(const std::string& argument, std::string& reply, std::string& realPath) {
  // STOR needs the write right where the file is.
  return CheckUpload(argument, DirRight::kWrite, reply, realPath);
}

bool CFileCmd::Appe(const std::string& argument, std::string& reply, std::string& realPath) {
  // APPE needs the append right instead.
  return CheckUpload(argument, DirRight::kAppend, reply, realPath);
}

bool CFileCmd::CheckUpload(const std::string& argument, uint32_t right, std::string& reply,
                           std::string& realPath) const {
  realPath.clear();
  if (argument.empty()) {
    reply = SyntaxError();
    return false;
  }
  const Target target = ResolveFile(argument);
  // The file itself when it exists (links followed), else the new entry in
  // the resolved directory.
  const std::optional<std::string> path =
      target.mapped ? platform::files::ResolveExistingOrNew(target.real) : std::nullopt;
  // Rights are judged on the existing file or, when there is none, on the new entry in its
  // resolved folder.
  if (!path || !HasRight(right, *path)) {
    reply = Refusal(target.ftp, target.error, CreationRefusal(target));
    return false;
  }
  // Only a regular file is written: a named pipe would hold the transfer
  // until some other process opened it.
  const std::optional<struct stat> status = StatusOf(path);
  // A missing entry (no status) passes, since the upload creates it.
  if (status && !S_ISREG(status->st_mode) && !S_ISDIR(status->st_mode)) {
    reply = FileReply(ReplyCode::kFileUnavailable, kTextFailed, target.ftp);
    return false;
  }
  // Refused while another transfer or command holds the file; as in Retr, the lease is only a
  // test.
  if (!OpenFileTable::Global().Acquire(*path, ShareMode::kWrite)) {
    reply = InUseReply(target.ftp);
    return false;
  }
  realPath = *path;
  reply = FileReply(ReplyCode::kOpeningData, kTextOpening, target.ftp);
  return true;
}

}  // namespace ZORAD
