/*
 * Checks the settings against the real process: the descriptor limit is lowered, raised and
 * restored, and the umask is read back.
 */
#include "engine/host/process_limits.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(ProcessLimitsTest, SoftLimitReachesTheHardLimit) {
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit lowered = before;
  // At most 64 and never above the hard limit, which setrlimit would refuse, so the later raise is
  // observable.
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  EXPECT_EQ(RaiseOpenFileLimit(), static_cast<unsigned long>(before.rlim_max));
  struct rlimit after;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

TEST(ProcessLimitsTest, WhatTheEngineCreatesIsNotForEveryUserToRead) {
  const mode_t before = RestrictCreatedFileModes();
  // umask restores the earlier mask and returns the one RestrictCreatedFileModes set.
  const mode_t in_force = ::umask(before);
  EXPECT_EQ(in_force, 027u);
}

}  // namespace
}  // namespace ZORAD
