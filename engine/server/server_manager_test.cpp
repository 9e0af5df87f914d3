/*
 * Checks the global server manager's life cycle. Its prerequisites (the module directory, the
 * error log and the configuration manager) are set up first and torn down in reverse order
 * afterwards, around a Create, a second Create and a Destroy.
 */
#include "engine/server/server_manager.h"

#include <gtest/gtest.h>

#include "engine/base/engine_util.h"
#include "engine/base/log_writer.h"
#include "engine/config/conf_manager.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

TEST(ServerManagerTest, GlobalIsMadeOnceAndCleared) {
  zora_testing::TempDir home;
  EngineUtil::SetModuleDirectory(home.path());
  CreateErrorLog();
  ASSERT_EQ(GetErrorLog()->Open(home.file("ftpd.log")), 0);
  CConfManager::Create();

  CServerManager::Create();
  ASSERT_NE(g_pServerManager, nullptr);
  EXPECT_NE(g_pServerManager->GetServer(), nullptr);
  EXPECT_NE(g_pServerManager->GetServerLog(), nullptr);
  CServerManager* manager = g_pServerManager;
  // A second Create while the instance exists must leave the same pointer in place.
  CServerManager::Create();
  EXPECT_EQ(g_pServerManager, manager);
  CServerManager::Destroy();
  EXPECT_EQ(g_pServerManager, nullptr);

  CConfManager::Destroy();
  DeleteErrorLog();
  EngineUtil::SetModuleDirectory("");
}

}  // namespace
}  // namespace ZORAD
