/*
 * Checks the peer policy at both of its ends. The admission rule is checked on built credentials,
 * with and without a known group. Credential reading is checked on a real socket pair, whose peer
 * is this very process. The group lookup and the environment setting are checked against the
 * running system.
 */
#include "platform/ipc/peer_policy.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::ipc {
namespace {

TEST(PeerPolicyTest, AdmitsRootTheEngineUserAndTheAdministratorsGroupOnly) {
  PeerPolicy policy;
  policy.engineUid = 1000;
  policy.adminGroup = 990;
  // Each row gives a peer's user, primary group and supplementary groups, with the expected
  // verdict for an engine user of 1000 and an administrators' group of 990.
  const struct {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    bool admitted;
  } cases[] = {
      {0, 0, {}, true},                  // root
      {1000, 1000, {}, true},            // the engine's own user
      {1001, 990, {}, true},             // the group as its own group
      {1001, 1001, {27, 990}, true},     // the group among the others
      {1001, 1001, {27, 100}, false},    // neither
      {65534, 65534, {}, false},
  };
  for (const auto& c : cases) {
    PeerCredentials peer;
    peer.uid = c.uid;
    peer.gid = c.gid;
    peer.groups = c.groups;
    EXPECT_EQ(policy.Admits(peer), c.admitted) << "uid " << c.uid;
  }

  // Without the group on this machine only the users count.
  policy.adminGroup.reset();
  PeerCredentials member;
  member.uid = 1001;
  member.gid = 990;
  // Group 990 as the primary group no longer helps once adminGroup is empty, because Admits
  // returns false before any group comparison.
  EXPECT_FALSE(policy.Admits(member));
}

TEST(PeerPolicyTest, ReadsTheKernelsRecordOfThePeer) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  PeerCredentials peer;
  // Both ends of a socketpair belong to this process, so the kernel's record must name this pid
  // and the effective user and group.
  ASSERT_TRUE(ReadPeerCredentials(fds[0], peer));
  EXPECT_EQ(peer.pid, ::getpid());
  EXPECT_EQ(peer.uid, ::geteuid());
  EXPECT_EQ(peer.gid, ::getegid());
  ::close(fds[0]);
  ::close(fds[1]);

  // An invalid descriptor makes getsockopt fail, which must be reported as false rather than as
  // zeroed credentials.
  EXPECT_FALSE(ReadPeerCredentials(-1, peer));
}

TEST(PeerPolicyTest, TheGroupIsLookedUpByName) {
  // The group named root has gid 0 on Linux systems, which makes it a lookup whose answer is known
  // in advance.
  const PeerPolicy root = PeerPolicy::ForThisProcess("root");
  EXPECT_EQ(root.engineUid, ::geteuid());
  ASSERT_TRUE(root.adminGroup.has_value());
  EXPECT_EQ(*root.adminGroup, 0u);
  EXPECT_FALSE(PeerPolicy::ForThisProcess("no-such-group-here").adminGroup.has_value());
}

TEST(PeerPolicyTest, TheGroupNameIsASetting) {
  ::unsetenv(kAdminGroupVariable);
  // With the variable unset, the built-in name kDefaultAdminGroup is returned.
  EXPECT_EQ(PeerPolicy::ConfiguredGroupName(), "zoradadmin");
  ::setenv(kAdminGroupVariable, "ftpadmins", 1);
  EXPECT_EQ(PeerPolicy::ConfiguredGroupName(), "ftpadmins");
  ::unsetenv(kAdminGroupVariable);
}

}  // namespace
}  // namespace platform::ipc
