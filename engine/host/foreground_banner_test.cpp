/*
 * Checks ForegroundBanner's text: a listening case compared whole, then one change at a time from
 * that case, each searched for the sentence it should produce.
 */
#include "engine/host/foreground_banner.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

// A baseline in which everything works; each case below changes one fact of it.
EngineWhereabouts Listening() {
  EngineWhereabouts where;
  where.serverName = "default";
  where.address = "127.0.0.1";
  where.port = 2121;
  where.serverStarted = true;
  where.autoStart = true;
  where.home = "/srv/zora/";
  where.activityLog = "/srv/zora/server.log";
  where.automationSocket = "/srv/zora/run/zorad.sock";
  return where;
}

TEST(ForegroundBannerTest, SaysWhereTheServerListensWhereTheLogsAreAndHowToReachAndStopIt) {
  EXPECT_EQ(ForegroundBanner(Listening()),
            "zoradsvc: the FTP server \"default\" listens on 127.0.0.1:2121.\n"
            "zoradsvc: home /srv/zora, error log /srv/zora/ftpd.log, activity log /srv/zora/server.log.\n"
            "zoradsvc: zoraserver reaches it on /srv/zora/run/zorad.sock. Ctrl-C or SIGTERM stops it.\n");
}

// What is not as a newcomer would expect is said too, and where to look.
TEST(ForegroundBannerTest, ASilentServerLogOrSocketIsSaidWithItsReason) {
  struct Case {
    void (*change)(EngineWhereabouts&);
    const char* said;
  };
  // Each change is a lambda without captures, so it converts to the plain function pointer in
  // Case.
  const Case cases[] = {
      {[](EngineWhereabouts& w) { w.serverStarted = false; },
       "\"default\" did not start on 127.0.0.1:2121 (/srv/zora/ftpd.log says why); zoraserver can start it.\n"},
      {[](EngineWhereabouts& w) { w.serverStarted = w.autoStart = false; },
       "\"default\" is stopped (<autostart> is 0 in zorad.xml); zoraserver can start it.\n"},
      {[](EngineWhereabouts& w) { w.activityLog.clear(); }, "ftpd.log, no activity log.\n"},
      {[](EngineWhereabouts& w) { w.automationSocket.clear(); },
       "zoradsvc: zoraserver cannot reach this engine: its socket did not open (ftpd.log says why).\n"},
  };
  for (const Case& c : cases) {
    EngineWhereabouts where = Listening();
    c.change(where);
    const std::string banner = ForegroundBanner(where);
    EXPECT_NE(banner.find(c.said), std::string::npos) << banner;
    // Whatever changes, the banner stays three lines: the server line, the home and logs line, and
    // the socket line.
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 3) << banner;
  }
}

}  // namespace
}  // namespace ZORAD
