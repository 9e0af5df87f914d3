// CFileCmd's listings: LIST, NLST and STAT with a path. The texts are made
// by CDirListing (dir_listing.h); this part resolves the argument, checks
// the list right and fills the replies.
//
// These read the disk: the control connection calls List and Nlst on the
// blocking pool. STAT, and LIST of a directory whose text is cached, are
// answered on the connection's strand like the other file commands.

#include <sys/stat.h>

#include <cctype>

#include "engine/config/dir_access.h"
#include "engine/config/dir_cache.h"
#include "engine/config/engine_util.h"
#include "engine/config/reply_texts.h"
#include "engine/config/server_conf.h"
#include "engine/config/user_conf.h"
#include "engine/files/dir_listing.h"
#include "engine/files/file_cmd.h"
#include "engine/files/file_replies.h"
#include "engine/files/listing_stream.h"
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
  CDirCache* cache = nullptr;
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
    cache = settings->dirCache.get();
  }
  return CDirListing(std::move(options), cache);
}

bool CFileCmd::CheckListable(const Target& target, bool& isDir, std::string& resolved, std::string& reply) const {
  const std::optional<std::string> real = ResolveExisting(target);
  struct stat info {};
  const bool found = real && platform::files::StatResolved(*real, info) == 0;
  isDir = found && S_ISDIR(info.st_mode);
  // Listings name regular files and directories only (dir_listing.h).
  if (!isDir && !(found && S_ISREG(info.st_mode))) {
    reply = Refusal(target.ftp, target.error, FileReply(ReplyCode::kFileUnavailable, kTextNoFileOrDir, target.ftp));
    return false;
  }
  if (!HasRight(DirRight::kList, *real)) {
    reply = FileReply(ReplyCode::kFileUnavailable, kTextDenied, target.ftp);
    return false;
  }
  resolved = *real;
  return true;
}

// The listing of |target| for LIST and STAT: false with |reply| set when
// it is missing or may not be listed.
bool CFileCmd::ListTarget(const Target& target, std::string& reply, std::string& listing) const {
  bool isDir = false;
  std::string resolved;
  if (!CheckListable(target, isDir, resolved, reply)) return false;
  const CDirListing builder = MakeListing();
  listing = isDir ? builder.ListDirectory(resolved)
                  : builder.ListFile(resolved, platform::files::LastComponent(target.real));
  return true;
}

bool CFileCmd::List(const std::string& argument, std::string& reply, std::string& listing) {
  listing.clear();
  const Target target = ResolveDir(ListArgument(argument));
  if (!ListTarget(target, reply, listing)) return false;
  reply = FileReply(ReplyCode::kOpeningData, kTextOpeningList, target.ftp);
  return true;
}

bool CFileCmd::ListStreamed(const std::string& argument, std::string& reply, CListingStream& stream,
                            const std::function<void()>& opened) {
  const Target target = ResolveDir(ListArgument(argument));
  bool isDir = false;
  std::string resolved;
  if (!CheckListable(target, isDir, resolved, reply)) return false;
  reply = FileReply(ReplyCode::kOpeningData, kTextOpeningList, target.ftp);
  opened();
  const CDirListing builder = MakeListing();
  if (isDir) {
    builder.StreamDirectory(resolved, stream);
  } else {
    stream.Append(builder.ListFile(resolved, platform::files::LastComponent(target.real)));
    stream.Finish();
  }
  return true;
}

CFileCmd::ListingSize CFileCmd::PlanListing(const std::string& argument, bool namesOnly, std::string& reply,
                                            std::string& listing) const {
  const Target target = ResolveDir(namesOnly ? argument : ListArgument(argument));
  const std::optional<std::string> resolved = ResolveExisting(target);
  struct stat info {};
  if (!resolved || platform::files::StatResolved(*resolved, info) != 0 || !S_ISDIR(info.st_mode)) {
    return ListingSize::kSmall;
  }
  if (!HasRight(DirRight::kList, *resolved)) return ListingSize::kSmall;
  if (!namesOnly && MakeListing().CachedDirectory(*resolved, listing)) {
    reply = FileReply(ReplyCode::kOpeningData, kTextOpeningList, target.ftp);
    return ListingSize::kCached;
  }
  return CDirListing::IsLargeDirectory(info) ? ListingSize::kLarge : ListingSize::kSmall;
}

bool CFileCmd::Nlst(const std::string& argument, std::string& reply, std::string& listing) {
  listing.clear();
  const Target target = ResolveDir(argument);
  bool isDir = false;
  std::string resolved;
  if (!CheckListable(target, isDir, resolved, reply)) return false;
  listing = isDir ? MakeListing().ListNames(resolved) : target.ftp + "\r\n";
  reply = FileReply(ReplyCode::kOpeningData, kTextOpeningList, target.ftp);
  return true;
}

void CFileCmd::DropCachedListing(const std::string& changedEntry) const {
  if (configuration_ == nullptr) return;
  const auto settings = configuration_->Settings();
  const size_t slash = changedEntry.rfind('/');
  if (!settings->dirCache || slash == std::string::npos) return;
  settings->dirCache->DropDirectory(slash == 0 ? "/" : changedEntry.substr(0, slash));
}

BlockingLane CFileCmd::ListingLane(const Target& target) const {
  struct stat info {};
  const bool large = target.mapped && ::stat(target.real.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                     CDirListing::IsLargeDirectory(info);
  return large ? BlockingLane::kLong : BlockingLane::kQuick;
}

std::string CFileCmd::StatListing(const Target& target) const {
  std::string reply;
  std::string listing;
  if (!ListTarget(target, reply, listing)) return reply;
  return ReplyOpening(ReplyCode::kDirectoryStatus, "status of \"" + target.ftp + "\":\r\n" + listing + "\r\n") +
         Reply(ReplyCode::kDirectoryStatus, "End of status");
}

}  // namespace ZORAD
