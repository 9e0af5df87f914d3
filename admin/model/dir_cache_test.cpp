/*
 * Checks DirCache's defaults for missing children, how it handles an empty element, and that both
 * texts round-trip escaped.
 */
#include "admin/model/dir_cache.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

TEST(DirCacheTest, MissingChildrenAndEmptyElement) {
  DirCache item = testing::LoadItem<DirCache>("<dircache><maxcachedlisting>50</maxcachedlisting></dircache>");
  EXPECT_EQ(item.maxcachedlisting, "50");
  // The missing timeout takes its default "0".
  EXPECT_EQ(item.timeout, "0");

  item.timeout = "30";
  // Loading <dircache/> into the same item resets only maxcachedlisting, so timeout stays "30",
  // and Save writes both children with CR LF endings.
  testing::LoadInto(item, "<dircache/>");
  EXPECT_EQ(item.maxcachedlisting, "0");
  EXPECT_EQ(item.timeout, "30");
  EXPECT_EQ(item.Save(), "<dircache>\r\n<maxcachedlisting>0</maxcachedlisting>\r\n<timeout>30</timeout>\r\n</dircache>\r\n");
}

TEST(DirCacheTest, EscapesEveryText) {
  DirCache item;
  item.maxcachedlisting = item.timeout = std::string(testing::kRaw);
  DirCache back = testing::RoundTrip(item, DirCache());
  EXPECT_EQ(back.maxcachedlisting, testing::kRaw);
  EXPECT_EQ(back.timeout, testing::kRaw);
}

}  // namespace
}  // namespace ZORASRV
