#include "admin/main/start_settings_notice.h"

#include <gtest/gtest.h>

#include <string>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

// What a running server took is the engine's to tell: the box compares
// with it, so a change back to it says nothing, and a new log file is told
// beside a new address.
TEST(StartSettingsNoticeTest, SaysWhatDiffersFromWhatTheServerRunsWith) {
  LangStr[kLangServerSAddressPortType].text = "listener";
  LangStr[kLangActivityLogWrittenFileWhen].text = "log $(FILE) not $(RUNNING)";
  testing::FakeEngine engine;
  testing::ScriptedDialogs dialogs;
  TServerConf saved(engine, dialogs);
  saved.ip = "0.0.0.0";
  saved.port = "2121";
  saved.type = "normal";
  saved.log.logfile = "server.log";
  struct Case {
    std::string running;
    std::string notice;
  } cases[] = {
      {"", ""},
      {"<server_conf><ip>0.0.0.0</ip><port>2121</port><type>normal</type><log><logfile>server.log</logfile></log>"
       "</server_conf>",
       ""},
      {"<server_conf><ip>0.0.0.0</ip><port>21</port><type>normal</type><log><logfile>server.log</logfile></log>"
       "</server_conf>",
       "listener"},
      {"<server_conf><ip>127.0.0.1</ip><port>2121</port><type>normal</type><log><logfile>server.log</logfile></log>"
       "</server_conf>",
       "listener"},
      {"<server_conf><ip>0.0.0.0</ip><port>2121</port><type>implicit_ssl</type><log><logfile>server.log</logfile>"
       "</log></server_conf>",
       "listener"},
      {"<server_conf><ip>0.0.0.0</ip><port>2121</port><type>normal</type><log><logfile>old.log</logfile></log>"
       "</server_conf>",
       "log server.log not old.log"},
      {"<server_conf><ip>0.0.0.0</ip><port>21</port><type>normal</type><log><logfile>old.log</logfile></log>"
       "</server_conf>",
       "listener\n\nlog server.log not old.log"},
  };
  for (const Case& c : cases) EXPECT_EQ(StartSettingsNotice(saved, c.running), c.notice) << c.running;
  ClearLanguageForTesting();
}

}  // namespace
}  // namespace ZORASRV
