/*
 * Tests the configuration adapter against a real configuration loaded from XML in a temporary
 * directory, then tests the engine's hub built on it writing the activity log. The fixture points
 * the module directory at the temporary directory, creates the global activity log and loads a
 * server named default; the destructor undoes both. Settings() builds the <server_conf> body with
 * file logging on or off, so a test can reload with ApplySettings and watch the change take
 * effect.
 */
#include "engine/session/server_conf_log_config.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "engine/base/engine_util.h"
#include "engine/log/activity_log.h"
#include "engine/session/server_log.h"
#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

std::string Settings(bool fileLog) {
  return std::string("<server_conf><ip>127.0.0.1</ip><port>2121</port><log><logfile>activity.log</logfile>") +
         "<file_log><enable>" + (fileLog ? "1" : "0") + "</enable></file_log>" +
         "<screen_log><enable>1</enable></screen_log></log></server_conf>";
}

class ServerConfLogConfigTest : public ::testing::Test {
 protected:
  ServerConfLogConfigTest() {
    EngineUtil::SetModuleDirectory(home_.path() + "/");
    CreateActivityLog();
    conf_.Load(Parse("<server name=\"default\">" + Settings(true) + "<users><nogroup/></users></server>"));
  }
  ~ServerConfLogConfigTest() override {
    DeleteActivityLog();
    EngineUtil::SetModuleDirectory("");
  }
  // Each document stays in documents_ for the fixture's life, so the node returned from its root
  // always has a live document behind it.
  XmlNode Parse(const std::string& xml) {
    documents_.push_back(std::make_unique<platform::xml::Document>());
    EXPECT_TRUE(documents_.back()->LoadText(xml)) << xml;
    return documents_.back()->Root();
  }

  zora_testing::TempDir home_;
  std::vector<std::unique_ptr<platform::xml::Document>> documents_;
  // conf_ is declared before login_ and admission_, which are built from it, so it is constructed
  // first.
  CServerConf conf_;
  CServerLogin login_{conf_};
  CServerAdmission admission_{conf_};
};

TEST_F(ServerConfLogConfigTest, ReadsTheSettingsInForce) {
  CServerConfLogConfig view(conf_, login_, admission_);
  EXPECT_EQ(view.GetPort(), 2121u);
  EXPECT_EQ(view.GetBoundIP(), ::inet_addr("127.0.0.1"));
  EXPECT_EQ(view.GetBoundIPText(), "127.0.0.1");
  EXPECT_EQ(view.GetName(), "default");
  EXPECT_EQ(&view.Stat(), &conf_.Stat());
  const auto before = view.LogSettings();
  EXPECT_EQ(before->GetLogFile(), "activity.log");
  EXPECT_TRUE(before->FileLog().IsEnabled());

  conf_.ApplySettings(Parse(Settings(false)));
  EXPECT_FALSE(view.LogSettings()->FileLog().IsEnabled());
  // What was taken stays valid after the replacement.
  EXPECT_TRUE(before->FileLog().IsEnabled());
}

TEST_F(ServerConfLogConfigTest, TheEnginesHubWritesTheConfiguredFile) {
  CServerLog hub(&conf_, &login_, &admission_);
  hub.OnStart(true);
  CSessionInfo who;
  who.connectionId = 3;
  who.clientAddress = ::inet_addr("127.0.0.1");
  hub.OnNewConnection(who);
  EXPECT_EQ(conf_.Stat().GetOpenConnections(), 1u);
  // File logging is switched off between connect and disconnect, so neither the disconnect line
  // nor the closing line reaches the file, although the connection was already counted.
  conf_.ApplySettings(Parse(Settings(false)));
  hub.OnDisconnect(who, {}, 1000);
  hub.OnStop();
  const std::string text = zora_testing::TempDir::read(home_.file("activity.log"));
  EXPECT_NE(text.find("Starting server: port number 2121, ip 127.0.0.1\r\n"), std::string::npos) << text;
  // The expected line shows the connection id padded to eight digits and a blank after the text,
  // before CR LF.
  EXPECT_NE(text.find("[00000003] unknown(127.0.0.1) > new client connected \r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("disconnected"), std::string::npos) << text;
  EXPECT_EQ(text.find("server going down"), std::string::npos) << text;
  EXPECT_FALSE(GetActivityLog()->IsOpen());
}

}  // namespace
}  // namespace ZORAD
