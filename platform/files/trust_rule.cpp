#include "platform/files/trust_rule.h"

#include <unistd.h>

namespace platform::files {

bool IsTrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool OthersMayWrite(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

bool IsTrustedFolder(const struct stat& folder) {
  return S_ISDIR(folder.st_mode) && IsTrustedOwner(folder.st_uid) && !OthersMayWrite(folder.st_mode);
}

bool IsTrustedLink(const struct stat& link) { return S_ISLNK(link.st_mode) && IsTrustedOwner(link.st_uid); }

}  // namespace platform::files
