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
  monitor.ClientLeft();
  clock.Advance(60000);
  EXPECT_FALSE(monitor.ShouldShutDown());  // one client still attached

  monitor.ClientLeft();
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
  monitor.ClientLeft();
  clock.Advance(3000);
  monitor.ClientConnected();
  clock.Advance(10000);
  EXPECT_FALSE(monitor.ShutdownDue());
  monitor.ClientLeft();
  clock.Advance(4000);
  EXPECT_FALSE(monitor.ShouldShutDown());
  clock.Advance(1000);
  EXPECT_TRUE(monitor.ShouldShutDown());
}

TEST(LocalServerMonitorTest, UnmatchedDepartureIsIgnored) {
  ManualClock clock(0);
  CLocalServerMonitor monitor(clock, 100);
  monitor.ClientLeft();
  EXPECT_EQ(monitor.ClientsForTesting(), 0u);
  EXPECT_FALSE(monitor.ShutdownDue());
}

TEST(LocalServerMonitorTest, ADroppedClientHasNotLeft) {
  ManualClock clock(0);
  CLocalServerMonitor monitor(clock, 100);
  // The only client, dropped: no end, however long it stays away.
  monitor.ClientConnected();
  monitor.ClientDropped();
  EXPECT_EQ(monitor.ClientsForTesting(), 0u);
  clock.Advance(600000);
  EXPECT_FALSE(monitor.ShutdownDue());

  // Back, then gone by itself: the wait starts.
  monitor.ClientConnected();
  monitor.ClientLeft();
  EXPECT_EQ(monitor.ShutdownDue(), Tick{600000 + 100});

  // An earlier departure does not end the server once the last one left
  // is a dropped one.
  monitor.ClientConnected();
  monitor.ClientConnected();
  monitor.ClientLeft();
  monitor.ClientDropped();
  clock.Advance(1000);
  EXPECT_FALSE(monitor.ShutdownDue());
  monitor.ClientDropped();  // unmatched
  EXPECT_EQ(monitor.ClientsForTesting(), 0u);
}

TEST(LocalServerMonitorTest, PostponeRestartsADueWaitOnly) {
  ManualClock clock(0);
  CLocalServerMonitor monitor(clock, 100);
  monitor.Postpone();
  EXPECT_FALSE(monitor.ShutdownDue());  // nothing to restart
  monitor.ClientConnected();
  monitor.ClientLeft();
  clock.Advance(150);
  EXPECT_TRUE(monitor.ShouldShutDown());
  monitor.Postpone();
  EXPECT_FALSE(monitor.ShouldShutDown());
  EXPECT_EQ(monitor.ShutdownDue(), Tick{250});
}

}  // namespace
}  // namespace ZORAD
