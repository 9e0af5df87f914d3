/*
 * Checks that local addresses are appended after what the vector already held, and that each
 * appended entry parses as IPv4 and appears only once.
 */
#include "admin/base/local_addresses.h"

#include <arpa/inet.h>

#include <set>

#include <gtest/gtest.h>

namespace ZORASRV {
namespace {

TEST(ListLocalAddressesTest, AppendsEachDottedAddressOnce) {
  std::vector<std::string> list{"kept"};
  ListLocalAddresses(list);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), "kept");
  std::set<std::string> seen;
  for (size_t i = 1; i < list.size(); ++i) {
    in_addr address;
    EXPECT_EQ(inet_pton(AF_INET, list[i].c_str(), &address), 1) << list[i];
    EXPECT_TRUE(seen.insert(list[i]).second) << list[i] << " twice";
  }
}

}  // namespace
}  // namespace ZORASRV
