#pragma once

// CFileCmd, the file-command module of one control connection: it keeps the
// connection's current directories, maps FTP paths to real paths through the
// user's home folder, virtual links and virtual directories (path_mapper.h,
// on the canonical paths of ftp_path.h), and answers the commands that work
// on files without a data connection (CWD, CDUP, PWD, MKD, RMD, DELE, RNFR,
// RNTO, SIZE, MDTM, STRU, MODE), the checks that open a transfer (RETR,
// STOR, APPE) and those that open a listing (LIST, NLST, STAT with a path).
//
// Every command reads the account anew (home, links, virtual directories,
// rights), so a configuration change applies to the next command. Rights
// are judged on resolved real paths (CUserConf::CheckResolvedAccess). Names are
// literal: no wildcard is ever expanded. Names match the disk without
// regard to letter case (entry_path.h); new names keep the client's
// spelling.
//
// Beyond the plain designed behaviour:
//  - paths the normaliser refuses (NUL, CR, LF, too long) are refused, and
//    no spelling climbs above the user's root;
//  - RMD and RNFR/RNTO refuse the mapped home folder itself, and any
//    directory that holds it;
//  - RNTO without RNFR answers kBadSequence; RNFR makes its argument absolute at
//    once, so the source is what RNFR named even when CWD comes between;
//  - a rename never replaces an existing target; a file renamed onto
//    another file system is copied, flushed and then unlinked; a directory
//    is not moved between file systems;
//  - RMD removes the tree without following any symbolic link, and refuses
//    a symbolic link to a directory (it names no directory of its own);
//  - files that a session has open (platform/files/open_file_table.h)
//    cannot be deleted or renamed, nor can a directory holding one be
//    removed or renamed: kTextFailed or kTextRenameFailed (reply_texts.h);
//  - SIZE and MDTM answer for regular files that some right of the
//    account reaches (a link out of its folders is missing to them), in
//    UTC for MDTM; RETR, STOR and APPE take regular files only;
//  - MKD, STOR and APPE below a missing folder answer "No such file or
//    directory";
//  - a name longer than the file system takes is answered with the
//    system's reason, "File name too long", by every command (Refusal);
//    so is a full disk, the file system's quota, or a process out of
//    descriptors or memory (engine/config/shortage.h);
//  - kPathCreated replies (PWD, MKD) double every '"' of the directory's
//    name;
//  - a command acts on exactly the entry whose resolved path its rights
//    were judged on (ResolveExisting below): a folder swapped for a link,
//    or renamed away, after the judgement makes it fail with its failure
//    reply (a transfer then fails to open its file) instead of acting
//    wherever the link leads.
//
// Blocking work: RMD's removal of a tree and a rename that copies between
// file systems can take long. With a blocking runner set
// (SetBlockingRunner) they run there, on the long lane, and stop between
// entries (or chunks of the copy) when the runner's CJobStop asks: the
// command answers Outcome::kPending, and the reply comes later through the
// runner's answer function, on the connection's strand. Without one they
// run inside the command (for tools and tests). Listings are opened here
// (OpenListing) and made by the caller on the blocking pool. Every other
// command makes a handful of quick file-system calls on the caller's
// thread.
//
// Thread safety: the connection's strand drives the object, one command at
// a time; GetCurrentRealDir and GetCurrentFtpDir may be called from any
// thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/base/blocking_pool.h"
#include "engine/base/object.h"
#include "engine/files/dir_listing.h"
#include "engine/files/path_mapper.h"
#include "platform/files/real_path.h"
#include "platform/files/regular_file.h"

namespace ZORAD {

class CListingBuild;
class CServerConf;
class CSession;
class CUserConf;

class CFileCmd : public CObject {
 public:
  // What a file command did with its reply.
  enum class Outcome {
    kAnswered,  // the reply is set
    kPending,   // running on the blocking runner; the reply comes through the DeferredReply
  };
  // Every file command has this form, so that the control connection's
  // command table can name each one.
  using Command = Outcome (CFileCmd::*)(const std::string& argument, std::string& reply);

  // Runs |work| on |lane| of the blocking pool, then |done| on the
  // connection's strand, keeping the connection (and so this object) alive
  // until |done| has run. |work| is given what it asks between its pieces.
  // False when the work could not be queued (then neither runs); neither
  // runs either when the connection goes before the work starts.
  using BlockingRunner = std::function<bool(BlockingLane lane, std::function<void(const CJobStop& stop)> work,
                                            std::function<void()> done)>;
  // Receives the reply of a command that answered kPending, on the strand.
  using DeferredReply = std::function<void(const std::string& reply)>;

  // |configuration| is not owned and outlives the object; it may be null
  // (then nothing goes to the Trash).
  explicit CFileCmd(CServerConf* configuration);
  ~CFileCmd() override;
  CFileCmd(const CFileCmd&) = delete;
  CFileCmd& operator=(const CFileCmd&) = delete;

  // The connection's session, told about directory changes and file
  // operations; not owned, may be null.
  void SetSession(CSession* session);
  // See "Blocking work" above.
  void SetBlockingRunner(BlockingRunner runner, DeferredReply answer);
  // After a successful login: the current real directory becomes the user's
  // home folder, the current FTP directory "/". |user| is not owned.
  void Login(CUserConf* user);

  std::string GetCurrentRealDir() const;
  std::string GetCurrentFtpDir() const;

  // --- Paths ---------------------------------------------------------------

  // Make a command argument absolute against the current FTP directory,
  // textually (ftp_path.h); the directory form also drops one trailing "/"
  // from a result of two or more characters.
  void ResolveDirArg(std::string& argument) const;
  void ResolveFileArg(std::string& argument) const;

  // The mapper of the logged-in account as it is configured now.
  CPathMapper MakeMapper() const;
  // The FTP path of a real path; empty when it has none.
  std::string RealToFtpPath(const std::string& realPath) const;

  // --- Commands ------------------------------------------------------------

  // The file commands, each a Command. A missing argument where one is
  // needed is a syntax error; PWD and CDUP take none and ignore it. STRU
  // and MODE accept the one structure (F) and mode (S) there are. RMD
  // removes an empty folder only. An RNTO that copies between file systems
  // may answer kPending; every other command answers at once. A file or
  // folder another command or transfer has in use is answered as such.
  Outcome Stru(const std::string& argument, std::string& reply);
  Outcome Mode(const std::string& argument, std::string& reply);
  Outcome Cwd(const std::string& argument, std::string& reply);
  Outcome Cdup(const std::string& argument, std::string& reply);
  Outcome Mkd(const std::string& argument, std::string& reply);
  Outcome Pwd(const std::string& argument, std::string& reply);
  Outcome Rmd(const std::string& argument, std::string& reply);
  Outcome Size(const std::string& argument, std::string& reply);
  Outcome Mdtm(const std::string& argument, std::string& reply);
  Outcome Rnfr(const std::string& argument, std::string& reply);
  Outcome Rnto(const std::string& argument, std::string& reply);
  // DELE and XDEL; the session is told of a deleted file.
  Outcome Dele(const std::string& argument, std::string& reply);

  // The checks before a transfer: true when it may start (|reply| is then
  // the preliminary kOpeningData reply and |realPath| the file, resolved when it
  // exists). The transfer itself opens the file through the open-file
  // table; a file that table would refuse now (one being uploaded, for a
  // download; one being transferred, for an upload) is answered kFileBusy
  // here instead. A download's file that the argument names as spelled on
  // disk, through no link, is opened for reading by the check itself, into
  // |opened| when it is given (OpenPlainFile): the transfer then reads that.
  bool Retr(const std::string& argument, std::string& reply, std::string& realPath,
            platform::files::RegularFile* opened = nullptr);
  bool Stor(const std::string& argument, std::string& reply, std::string& realPath);
  bool Appe(const std::string& argument, std::string& reply, std::string& realPath);
  // --- Listings (file_cmd_listing.cpp) --------------------------------------

  // What a listing is for: LIST and NLST send it on the data connection,
  // STAT with a path inside its status reply.
  enum class ListingUse { kList, kNames, kStatus };
  // Where the listing of |argument| is to be made, judged with one look at
  // the target and no directory read, so it may run where the other file
  // commands run:
  //   kCached  LIST or STAT of a directory whose text the listing cache
  //            holds fresh: |reply| and |listing| are filled as
  //            OpenListing would for a file;
  //   kSmall   a small directory, a file, or a refusal;
  //   kLarge   a directory big enough that reading it takes a while.
  enum class ListingSize { kCached, kSmall, kLarge };
  ListingSize PlanListing(const std::string& argument, ListingUse use, std::string& reply,
                          std::string& listing) const;
  // The checks of a listing: false with |reply| set when the target is
  // missing or the account may not list it. Else |reply| is the reply that
  // comes before the listing (kOpeningData for LIST and NLST, StatusOpening
  // for STAT), and either |text| holds the whole listing (of a file) or
  // |build| is to make it (a directory's). They read the disk: call them
  // where blocking is allowed.
  bool OpenListing(const std::string& argument, ListingUse use, std::string& reply, std::string& text,
                   std::unique_ptr<CListingBuild>& build) const;
  // STAT with a path answers StatusOpening, the listing's lines, an empty
  // line, then StatusEnd (ReplyCode::kDirectoryStatus).
  static std::string StatusOpening(const std::string& ftpPath);
  static std::string StatusEnd();
  // STAT's answer when its listing could not be queued.
  std::string StatusRefusal(const std::string& argument) const;

 private:
  // An argument made absolute and mapped.
  struct Target {
    std::string ftp;      // the absolute FTP path, as the replies show it
    std::string lexical;  // the mapped real path, as the client spelled it
    std::string real;     // the same in the disk's spelling
    bool mapped = false;
    // Why it is not mapped when the file system could not take the name
    // (an errno value), else 0.
    int error = 0;
  };

  // What a command that may run on the blocking runner hands back.
  using Completion = std::function<std::string(bool succeeded)>;

  // The one place where a file-system failure (|error|, an errno value; 0
  // for none) becomes a reply: the system's own reason where it concerns
  // the name the client gave (too long), which the reply texts would
  // misname as missing or forbidden; |designed| for every other failure.
  static std::string Refusal(const std::string& ftp, int error, std::string designed);

  Target ResolveFile(const std::string& argument) const;
  Target ResolveDir(const std::string& argument) const;
  Target Resolve(const std::string& ftpPath) const;
  // The resolved real path of an existing |target| (links followed), or
  // nullopt. Every command resolves once, judges the rights on that text
  // and then reaches the entry through platform/files/resolved_access.h,
  // which follows nothing: when a folder on the way is swapped for a link
  // after the judgement, the command fails instead of acting elsewhere.
  static std::optional<std::string> ResolveExisting(const Target& target);
  // The same with the status of what it names, from one walk.
  static std::optional<platform::files::RealEntry> ExistingEntry(const Target& target);
  // Whether the spelling |ftpPath| goes into folders only, where the
  // canonical form (ftp_path.h, FtpPathFoldersEntered) no longer shows it:
  // "/a.txt/." and "/a.txt/../b" name nothing, as on the file system, and
  // are not "/a.txt" and "/b". Only what the account reaches is looked at:
  // an answer about places beyond its folders would tell what exists
  // there, so a spelling through them is taken as written. |error| becomes
  // ENAMETOOLONG when such a folder's path is too long to look at.
  bool EntersOnlyFolders(const CPathMapper& mapper, const std::string& ftpPath, int& error) const;
  // |right| judged on the resolved |resolved| (CUserConf::CheckResolvedAccess).
  bool HasRight(uint32_t right, const std::string& resolved) const;
  // The status of |target| when it is a regular file that some right of
  // the account reaches (CUserConf::Reaches): what SIZE and MDTM answer for.
  std::optional<struct stat> ReachableFileStatus(const Target& target) const;
  // Whether the entry |entry| (its folder resolved, itself not followed)
  // is the entry whose resolution |resolved| was judged: the same path, or
  // a symbolic link leading there from a folder the account reaches.
  bool IsEntryOf(const std::string& entry, const std::string& resolved) const;
  // The refusal of a command that would create |target| without the right
  // to: "no such file or directory" when a folder on its way is missing and
  // the account reaches the nearest one that exists, so that nothing about
  // places outside its folders shows; "permission denied" otherwise.
  std::string CreationRefusal(const Target& target) const;
  bool DeletesToTrash() const;
  // Whether the resolved |resolved| is the home folder or holds it.
  bool IsHomeOrAbove(const std::string& resolved) const;
  void SetCurrentDirs(const std::string& realDir, const std::string& ftpDir);
  // Back to the home folder when the current directory was |removed| or
  // lay below it (|currentResolved| resolved before it went).
  void LeaveRemovedDir(const std::string& currentResolved, const std::string& removed);
  std::optional<std::string> ResolvedCurrentDir() const;
  // The account's home folder: its configured path walked under the trust
  // rule (guarded_path.h) at the login, and again only when that path
  // changes or the folder found is no longer reached without a link (a
  // folder on its way swapped for one, or renamed away). Every command
  // proves that in one look of the kernel's instead of walking the path a
  // folder at a time; what the walk would refuse is never followed.
  const std::string& Home() const;
  // The home as Home found it last, without looking again whether it still
  // holds no link: for a path that one look of the kernel's proves whole,
  // the home on its way with it (OpenPlainFile).
  const std::string& KnownHome() const;
  // The regular file the absolute FTP path |ftp| names, opened for reading into |opened|,
  // where the path it maps to (beside the home as last found) is spelled as
  // on disk, holds no link and the account may read it: then that path is
  // its own resolution, proven by the open itself (openat2 without links:
  // a home swapped for a link since the last look is refused there), and
  // is returned. nullopt for everything else, which the whole resolution
  // then judges as before: links, other letter case, missing entries,
  // folders, refusals.
  std::optional<std::string> OpenPlainFile(const std::string& ftp, platform::files::RegularFile& opened) const;
  // The mapper of the logged-in account beside |home|.
  CPathMapper MapperBeside(const std::string& home) const;
  // Runs |work| on the blocking runner (then kPending) or at once
  // (kAnswered, with |reply| filled by |finish|).
  Outcome RunBlocking(BlockingLane lane, std::function<bool(const CJobStop& stop)> work, Completion finish,
                      std::string& reply);

  // The replies of the commands that always answer at once.
  std::string PwdReply() const;
  std::string CwdReply(const std::string& argument);
  std::string ChangeDirectory(const std::string& ftpPath);
  std::string MkdReply(const std::string& argument);
  std::string SizeReply(const std::string& argument) const;
  std::string MdtmReply(const std::string& argument) const;
  std::string RnfrReply(const std::string& argument);
  // Listings (file_cmd_listing.cpp).
  CDirListing MakeListing() const;
  // Whether |target| may be listed: false with |reply| set when it is
  // missing or the user has no list right there; else |resolved| is what
  // the listing reads.
  bool CheckListable(const Target& target, bool& isDir, std::string& resolved, std::string& reply) const;
  // The target of a listing's argument.
  Target ListingTarget(const std::string& argument, ListingUse use) const;
  // The reply before a listing of |ftpPath|.
  static std::string ListingOpening(ListingUse use, const std::string& ftpPath);
  // Drops the cached listings of the directory holding |changedEntry|.
  void DropCachedListing(const std::string& changedEntry) const;
  bool CheckUpload(const std::string& argument, uint32_t right, std::string& reply, std::string& realPath) const;

  CServerConf* const configuration_;
  CSession* session_ = nullptr;
  CUserConf* user_ = nullptr;
  BlockingRunner runner_;
  DeferredReply answer_;
  mutable std::mutex dirMutex_;  // guards the two directories
  std::string currentRealDir_;
  std::string currentFtpDir_ = "\\";
  std::string renameSource_;  // absolute FTP path; empty: no RNFR
  mutable std::string home_;            // Home(); empty: not found yet
  mutable std::string homeConfigured_;  // the account's path home_ was found for
};

}  // namespace ZORAD
