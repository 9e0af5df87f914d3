/*
 * Builds the three-line startup message of a foreground engine from facts about the running
 * engine. DescribeRunningEngine reads them from the configuration manager, the server manager and
 * the host. ForegroundBanner turns them into text without touching any global, so it can be tested
 * on its own.
 */
#include "engine/host/foreground_banner.h"

#include "engine/base/engine_util.h"
#include "engine/config/conf_manager.h"
#include "engine/config/log_conf.h"
#include "engine/host/engine_host.h"
#include "engine/log/activity_log.h"
#include "engine/server/server.h"
#include "engine/server/server_manager.h"

namespace ZORAD {

std::string ForegroundBanner(const EngineWhereabouts& where) {
  const std::string server = "zoradsvc: the FTP server \"" + where.serverName + "\" ";
  const std::string place = where.address + ":" + std::to_string(where.port);
  std::string text;
  // The first line has three cases: listening, meant to start but failed, or switched off in the
  // configuration.
  if (where.serverStarted)
    text = server + "listens on " + place + ".\n";
  else if (where.autoStart)
    text = server + "did not start on " + place + " (" + where.home + "ftpd.log says why); zoraserver can start it.\n";
  else
    text = server + "is stopped (<autostart> is 0 in zorad.xml); zoraserver can start it.\n";
  std::string home = where.home;
  // The home is shown without its trailing '/', but the log path keeps it: "/srv/zora/" gives
  // "home /srv/zora, error log /srv/zora/ftpd.log"; a home of "/" stays as it is.
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  text += "zoradsvc: home " + home + ", error log " + where.home + "ftpd.log";
  text += where.activityLog.empty() ? ", no activity log.\n" : ", activity log " + where.activityLog + ".\n";
  if (where.automationSocket.empty())
    text += "zoradsvc: zoraserver cannot reach this engine: its socket did not open (ftpd.log says why).\n";
  else
    text += "zoradsvc: zoraserver reaches it on " + where.automationSocket + ". Ctrl-C or SIGTERM stops it.\n";
  return text;
}

EngineWhereabouts DescribeRunningEngine(const CEngineHost& host) {
  EngineWhereabouts where;
  const CServerConf* configuration = g_pConfManager->GetServerConf();
  const auto settings = configuration->Settings();
  where.serverName = configuration->GetName();
  where.address = settings->BoundIpText();
  where.port = settings->port;
  where.autoStart = settings->autoStart;
  where.serverStarted = g_pServerManager->GetServer()->IsStarted();
  where.home = EngineUtil::GetModuleDirectory();
  // The activity log path is filled only when its file log is enabled; otherwise it stays empty
  // and the banner says there is none.
  if (settings->logConf->FileLog().IsEnabled()) where.activityLog = ActivityLogPath(settings->logConf->GetLogFile());
  where.automationSocket = host.AutomationSocket();
  return where;
}

}  // namespace ZORAD
