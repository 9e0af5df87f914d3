/*
 * Checks that RecordingZServer keeps calls in order under their wire signatures and answers from
 * its table.
 */
#include "idl/recording_zserver_testing.h"

#include <gtest/gtest.h>

namespace ZorasvcLib::testing {
namespace {

TEST(RecordingZServerTest, RecordsInOrderAndAnswersAsProgrammed) {
  RecordingZServer server;
  server.SetAnswer("put serverConfig", S_FALSE);
  server.SetAnswer("DeleteUser", S_OK, false);

  bool result = false;
  EXPECT_EQ(server.put_serverConfig("<server_conf/>"), S_FALSE);
  EXPECT_EQ(server.DeleteUser("bob", result), S_OK);
  EXPECT_FALSE(result);
  // ChangeUserStat has no programmed answer, so it gives S_OK with a true result.
  EXPECT_EQ(server.ChangeUserStat("bob", "currentquota", -1, result), S_OK);
  EXPECT_TRUE(result);

  EXPECT_EQ(server.Signatures(),
            (std::vector<std::string>{"put serverConfig", "DeleteUser", "ChangeUserStat"}));
  // Out parameters are not recorded, so only the three in arguments appear.
  EXPECT_EQ(server.Calls()[2].args, (std::vector<std::string>{"bob", "currentquota", "-1"}));
}

}  // namespace
}  // namespace ZorasvcLib::testing
