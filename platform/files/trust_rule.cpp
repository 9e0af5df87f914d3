/*
 * Applies the trust rule to what stat tells of a file, folder or link. An owner is trusted when it
 * is root or the given user. Any group or other write bit fails a file or folder, except a shared
 * folder, where group write passes when the folder's group is the given one.
 */
#include "platform/files/trust_rule.h"

#include <cstdio>

namespace platform::files {

bool IsTrustedOwner(uid_t owner, uid_t user) { return owner == 0 || owner == user; }

bool OthersMayWrite(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string UntrustedFileReason(const struct stat& file, uid_t user) {
  if (!IsTrustedOwner(file.st_uid, user))
    return "is owned by user " + std::to_string(file.st_uid) + ", not by root or the engine's user";
  if (!OthersMayWrite(file.st_mode)) return {};
  char mode[8];
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
  // type: st_mode 0100666 prints as "0666".
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.st_mode & 07777));
  return std::string("may be written by others (mode ") + mode + ")";
}

bool IsTrustedFolder(const struct stat& folder, uid_t user) {
  return S_ISDIR(folder.st_mode) && IsTrustedOwner(folder.st_uid, user) && !OthersMayWrite(folder.st_mode);
}

bool IsTrustedLink(const struct stat& link, uid_t user) {
  return S_ISLNK(link.st_mode) && IsTrustedOwner(link.st_uid, user);
}

bool IsTrustedFolderSharedWith(const struct stat& folder, gid_t writers, uid_t user) {
  if (!S_ISDIR(folder.st_mode) || !IsTrustedOwner(folder.st_uid, user) || (folder.st_mode & S_IWOTH) != 0) return false;
  // Others may never write here (checked above); group write passes only for the named group: 0775
  // with st_gid == writers passes, 0775 with any other group fails.
  return (folder.st_mode & S_IWGRP) == 0 || folder.st_gid == writers;
}

}  // namespace platform::files
