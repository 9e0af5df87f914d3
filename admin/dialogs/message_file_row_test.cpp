/*
 * Checks that row values and paths convert both ways against a set engine home, for bare names,
 * paths outside it, paths in its subfolders and the empty value.
 */
#include "admin/dialogs/message_file_row.h"

#include <gtest/gtest.h>

#include "admin/base/engine_place.h"

namespace ZORASRV {
namespace {

TEST(MessageFileRowTest, BareNamesLieInTheEnginesHome) {
  SetEngineHome("/srv/engine");
  // EngineHome gains a trailing slash, and that slashed form is what folder parts are compared
  // with.
  EXPECT_EQ(EngineHome(), "/srv/engine/");
  struct Case {
    std::string row, path, back;
  } cases[] = {
      {"welcome.txt", "/srv/engine/welcome.txt", "welcome.txt"},
      {"/etc/motd", "/etc/motd", "/etc/motd"},
      {"/srv/engine/sub/w.txt", "/srv/engine/sub/w.txt", "/srv/engine/sub/w.txt"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageFilePath(c.row), c.path) << c.row;
    EXPECT_EQ(MessageFileRowValue(c.path), c.back) << c.path;
  }
  // Clears the home so later tests do not resolve bare names into this one's.
  SetEngineHome("");
}

}  // namespace
}  // namespace ZORASRV
