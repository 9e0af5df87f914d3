/*
 * Reads the kernel's record of a connected Unix socket's peer and judges it against a policy made
 * once per process. ReadPeerCredentials fills PeerCredentials, taking the supplementary groups
 * from ReadPeerGroups. ForThisProcess resolves the group's name once, usually the name
 * ConfiguredGroupName gives. Admits then compares the two with no further lookup.
 */
#include "platform/ipc/peer_policy.h"

#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace platform::ipc {

namespace {

// The peer's supplementary groups; empty when the kernel cannot say.
std::vector<gid_t> ReadPeerGroups(int fd) {
  // Starts with room for 32 groups; a peer in more groups makes the kernel ask for a larger
  // buffer.
  std::vector<gid_t> groups(32);
  for (int attempt = 0; attempt < 4; ++attempt) {
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      return groups;
    }
    // ERANGE reports the size it needs in |length|.
    if (errno != ERANGE || length <= groups.size() * sizeof(gid_t)) return {};
    // For example, a peer in 40 groups fails with ERANGE and a length of 160 bytes for a 4-byte
    // gid_t, so the vector grows to 40 for the next attempt.
    groups.resize(length / sizeof(gid_t));
  }
  return {};
}

}  // namespace

bool ReadPeerCredentials(int fd, PeerCredentials& credentials) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  // A record shorter than ucred counts as none, so |credentials| is only written when the whole
  // record came back.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  credentials.pid = peer.pid;
  credentials.uid = peer.uid;
  credentials.gid = peer.gid;
  credentials.groups = ReadPeerGroups(fd);
  return true;
}

bool PeerPolicy::Admits(const PeerCredentials& peer) const {
  if (peer.uid == 0 || peer.uid == engineUid) return true;
  if (!adminGroup) return false;
  return peer.gid == *adminGroup ||
         std::find(peer.groups.begin(), peer.groups.end(), *adminGroup) != peer.groups.end();
}

PeerPolicy PeerPolicy::ForThisProcess(const std::string& groupName) {
  PeerPolicy policy;
  policy.engineUid = ::geteuid();
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  // ERANGE means the buffer is too small for the entry, so the buffer doubles from 16 KiB, up to
  // 16 MiB; any other outcome ends the loop, leaving |found| null when there is no such group.
  while (::getgrnam_r(groupName.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 24))
    buffer.resize(buffer.size() * 2);
  if (found != nullptr) policy.adminGroup = found->gr_gid;
  return policy;
}

std::string PeerPolicy::ConfiguredGroupName() {
  const char* name = std::getenv(kAdminGroupVariable);
  return (name != nullptr && *name != '\0') ? name : kDefaultAdminGroup;
}

}  // namespace platform::ipc
