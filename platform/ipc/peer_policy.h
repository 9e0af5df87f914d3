#pragma once

// Who may use the engine's automation socket: administrators only. A peer
// is admitted when the kernel's record of the process that connected
// (SO_PEERCRED, and SO_PEERGROUPS for its supplementary groups) shows
//   - root (user 0), or
//   - the engine's own user, or
//   - the administrators' group as its group or one of its supplementary
//     groups.
// Every other peer is closed before a byte is read from it.
//
// The administrators' group is a setting: the group named by
// $ZORAD_ADMIN_GROUP, else "zoradadmin". A name that does not exist on the
// machine admits nobody through the group.
//
// The credentials are those of the connecting process at connect time, so
// the check costs no lookup of users or groups per connection (nothing that
// could block an I/O thread); the group's name is looked up once, when the
// policy is made.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::ipc {

inline constexpr char kAdminGroupVariable[] = "ZORAD_ADMIN_GROUP";
inline constexpr char kDefaultAdminGroup[] = "zoradadmin";

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// The credentials of the peer of the connected Unix socket |fd|. False when
// the kernel gives none. Supplementary groups are empty on a kernel without
// SO_PEERGROUPS.
bool ReadPeerCredentials(int fd, PeerCredentials& credentials);

struct PeerPolicy {
  uid_t engineUid = 0;
  std::optional<gid_t> adminGroup;

  bool Admits(const PeerCredentials& peer) const;

  // The engine's effective user and the group named |groupName| (nullopt
  // when there is no such group).
  static PeerPolicy ForThisProcess(const std::string& groupName);
  // The group's name from $ZORAD_ADMIN_GROUP, else kDefaultAdminGroup.
  static std::string ConfiguredGroupName();
};

}  // namespace platform::ipc
