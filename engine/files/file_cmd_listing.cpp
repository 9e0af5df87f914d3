// CFileCmd's listings: LIST, NLST and STAT with a path. The lines are made
// by CDirListing and CListingBuild (dir_listing.h, listing_build.h); this
// part resolves the argument, checks the list right and fills the replies.
//
// PlanListing looks once at the target, on the connection's strand; the
// checks of OpenListing read the disk, on the blocking pool, where the
// caller then has a directory's listing made a piece at a time
// (listing_pump.h).

#include <sys/stat.h>

#include <cctype>

#include "engine/base/engine_util.h"
#include "engine/config/dir_access.h"
#include "engine/config/reply.h"
#include "engine/config/reply_texts.h"
#include "engine/config/server_conf.h"
#include "engine/config/user_conf.h"
#include "engine/files/dir_listing.h"
#include "engine/files/file_cmd.h"
#include "engine/files/file_replies.h"
#include "engine/files/listing_build.h"
#include "engine/state/dir_cache.h"
#include "platform/files/entry_path.h"
#include "platform/files/resolved_access.h"

namespace ZORAD {

namespace {

bool IsListOption(const std::string& argument) {
  if (argument.size() != 2 || argument[0] != '-') return false;
  const char option = static_cast<char>(std::tolower(static_cast<unsigned char>(argument[1])));
  return option == 'a' || option == 'l';
}

// What LIST lists: its argument, unless that is empty or one of the
// options LIST takes (the current directory then).
std::string ListArgument(const std::string& argument) {
  return argument.empty() || IsListOption(argument) ? std::string() : argument;
}


}  // namespace

CDirListing CFileCmd::MakeListing() const {
  CDirListing::Options options;
  std::shared_ptr<CDirCache> cache;
  if (user_ != nullptr) {
    options.user = user_->GetName();
    options.showHidden = user_->ShowHiddenFiles();
    options.reaches = [user = user_](const std::string& resolved) { return user->ReachesResolved(resolved); };
    user_->CollectVirtualLinks(options.links);
    user_->CollectVirtualDirs(options.dirs);
  }
  if (configuration_ != nullptr) {
    const auto settings = configuration_->Settings();
    options.lowerCase = settings->lowerCasePath;
    cache = settings->dirCache;
  }
  return CDirListing(std::move(options), cache);
}

bool CFileCmd::CheckListable(const Target& target, bool& isDir, std::string& resolved, std::string& reply) const {
  const std::optional<platform::files::RealEntry> entry = ExistingEntry(target);
  isDir = entry && S_ISDIR(entry->status.st_mode);
  // Listings name regular files and directories only (dir_listing.h).
  if (!isDir && !(entry && S_ISREG(entry->status.st_mode))) {
    reply = Refusal(target.ftp, target.error, FileReply(ReplyCode::kFileUnavailable, kTextNoFileOrDir, target.ftp));
    return false;
  }
  if (!HasRight(DirRight::kList, entry->path)) {
    reply = FileReply(ReplyCode::kFileUnavailable, kTextDenied, target.ftp);
    return false;
  }
  resolved = entry->path;
  return true;
}

CFileCmd::Target CFileCmd::ListingTarget(const std::string& argument, ListingUse use) const {
  switch (use) {
    case ListingUse::kList: return ResolveDir(ListArgument(argument));
    case ListingUse::kNames: return ResolveDir(argument);
    case ListingUse::kStatus: break;
  }
  return ResolveDir(argument == "." ? std::string() : argument);
}

std::string CFileCmd::ListingOpening(ListingUse use, const std::string& ftpPath) {
  if (use == ListingUse::kStatus) return StatusOpening(ftpPath);
  return FileReply(ReplyCode::kOpeningData, kTextOpeningList, ftpPath);
}

std::string CFileCmd::StatusOpening(const std::string& ftpPath) {
  return ReplyOpening(ReplyCode::kDirectoryStatus, "status of \"" + ftpPath + "\":\r\n");
}

std::string CFileCmd::StatusEnd() { return Reply(ReplyCode::kDirectoryStatus, "End of status"); }

std::string CFileCmd::StatusRefusal(const std::string& argument) const {
  return FileReply(ReplyCode::kFileUnavailable, kTextFailed, ListingTarget(argument, ListingUse::kStatus).ftp);
}

bool CFileCmd::OpenListing(const std::string& argument, ListingUse use, std::string& reply, std::string& text,
                           std::unique_ptr<CListingBuild>& build) const {
  text.clear();
  build.reset();
  const Target target = ListingTarget(argument, use);
  bool isDir = false;
  std::string resolved;
  if (!CheckListable(target, isDir, resolved, reply)) return false;
  reply = ListingOpening(use, target.ftp);
  if (isDir) {
    const CListingBuild::Form form = use == ListingUse::kNames ? CListingBuild::Form::kNames : CListingBuild::Form::kList;
    build = std::make_unique<CListingBuild>(MakeListing(), resolved, form);
  } else if (use == ListingUse::kNames) {
    text = target.ftp + "\r\n";
  } else {
    text = MakeListing().ListFile(resolved, platform::files::LastComponent(target.real));
  }
  return true;
}

CFileCmd::ListingSize CFileCmd::PlanListing(const std::string& argument, ListingUse use, std::string& reply,
                                            std::string& listing) const {
  const Target target = ListingTarget(argument, use);
  const std::optional<std::string> resolved = ResolveExisting(target);
  struct stat info {};
  if (!resolved || platform::files::StatResolved(*resolved, info) != 0 || !S_ISDIR(info.st_mode)) {
    return ListingSize::kSmall;
  }
  if (!HasRight(DirRight::kList, *resolved)) return ListingSize::kSmall;
  if (use != ListingUse::kNames && MakeListing().CachedDirectory(*resolved, listing)) {
    reply = ListingOpening(use, target.ftp);
    return ListingSize::kCached;
  }
  return CDirListing::IsLargeDirectory(info) ? ListingSize::kLarge : ListingSize::kSmall;
}

void CFileCmd::DropCachedListing(const std::string& changedEntry) const {
  if (configuration_ == nullptr) return;
  const auto settings = configuration_->Settings();
  const size_t slash = changedEntry.rfind('/');
  if (!settings->dirCache || slash == std::string::npos) return;
  settings->dirCache->DropDirectory(slash == 0 ? "/" : changedEntry.substr(0, slash));
}

}  // namespace ZORAD
