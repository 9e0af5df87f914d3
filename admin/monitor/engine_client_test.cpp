#include "admin/monitor/engine_client.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "admin/base/app_folders.h"
#include "admin/base/exception_log.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

// Events raised on the client reach every connected handler as signals;
// what a handler throws stops at the client, tagged, logged and reported,
// and the next event is delivered as usual.
TEST(EngineClientTest, EachEventIsASignalAndAThrowingHandlerIsTaggedOnce) {
  zora_testing::TempDir dir;
  SetHomeFolder(dir.file("home"));
  TEngineClient client;
  std::vector<std::string> seen;
  std::vector<QString> failures;
  QObject::connect(&client, &TEngineClient::newConnection, [&](uint32_t id, uint32_t) {
    seen.push_back("new " + std::to_string(id));
    if (id == 2) throw std::runtime_error("boom");
  });
  QObject::connect(&client, &TEngineClient::disConnect, [&](uint32_t id, const ZorasvcLib::Variant&) {
    seen.push_back("gone " + std::to_string(id));
    throw std::runtime_error("no record");
  });
  QObject::connect(&client, &TEngineClient::login, [&](uint32_t id, const std::string& user) {
    seen.push_back("login " + std::to_string(id) + " " + user);
  });
  QObject::connect(&client, &TEngineClient::eventFailed, [&](const QString& text) { failures.push_back(text); });

  ZorasvcLib::IZServerEvents& events = client.Events();
  events.NewConnection(1, 0);
  events.NewConnection(2, 0);
  events.Login(1, "bob");
  events.DisConnect(2, ZorasvcLib::Variant());

  EXPECT_EQ(seen, (std::vector<std::string>{"new 1", "new 2", "login 1 bob", "gone 2"}));
  EXPECT_EQ(failures, (std::vector<QString>{"E_VNC: boom", "E_VDC: no record"}));
  const std::string log = zora_testing::TempDir::read(ExceptionLogPath());
  EXPECT_NE(log.find(" E_VNC: boom\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" E_VDC: no record\r\n"), std::string::npos) << log;
  SetHomeFolder("");
}

// Without a connection the link is gone and every call fails at once.
TEST(EngineClientTest, WithoutAConnectionTheLinkIsGoneAndCallsFailAtOnce) {
  TEngineClient client;
  EXPECT_EQ(client.Link(), TEngineClient::TLink::kGone);
  uint32_t count = 0;
  EXPECT_FALSE(ZorasvcLib::Succeeded(client.Server()->GetConns(count)));
  std::string error;
  EXPECT_FALSE(client.ConnectSocket("/nonexistent/run/zorad.sock", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace ZORASRV
