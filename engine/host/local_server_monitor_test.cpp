#include "engine/host/local_server_monitor.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(LocalServerMonitorTest, EndsFiveSecondsAfterTheLastClientLeaves) {
  ManualClock clock(1000);
  CLocalServerMonitor monitor(clock);
  EXPECT_FALSE(monitor.ShutdownDue());  // never had a client: runs on

  monitor.ClientConnected();
  monitor.ClientConnected();
  monitor.ClientDisconnected();
  clock.Advance(60000);
  EXPECT_FALSE(monitor.ShouldShutDown());  // one client still attached

  monitor.ClientDisconnected();
  EXPECT_EQ(monitor.ShutdownDue(), Tick{61000 + 5000});
  clock.Advance(4999);
  EXPECT_FALSE(monitor.ShouldShutDown());
  clock.Advance(1);
  EXPECT_TRUE(monitor.ShouldShutDown());
}

TEST(LocalServerMonitorTest, AClientComingBackCancelsAndRestartsTheWait) {
  ManualClock clock(0);
  CLocalServerMonitor monitor(clock);
  monitor.ClientConnected();
  monitor.ClientDisconnected();
  clock.Advance(3000);
  monitor.ClientConnected();
  clock.Advance(10000);
  EXPECT_FALSE(monitor.ShutdownDue());
  monitor.ClientDisconnected();
  clock.Advance(4000);
  EXPECT_FALSE(monitor.ShouldShutDown());
  clock.Advance(1000);
  EXPECT_TRUE(monitor.ShouldShutDown());
}

TEST(LocalServerMonitorTest, UnmatchedDepartureIsIgnored) {
  ManualClock clock(0);
  CLocalServerMonitor monitor(clock, 100);
  monitor.ClientDisconnected();
  EXPECT_EQ(monitor.Clients(), 0u);
  EXPECT_FALSE(monitor.ShutdownDue());
}

}  // namespace
}  // namespace ZORAD
