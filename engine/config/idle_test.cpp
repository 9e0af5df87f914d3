/*
 * Tests how CIdle reads, saves and evaluates its time-out, switches and idle-command list.
 */
#include "engine/config/idle.h"

#include <gtest/gtest.h>

#include "engine/base/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadInto;
using testing::LoadItem;

TEST(Idle, CommandListSkipsEmptyNamesAndSavesExactly) {
  CIdle idle = LoadItem<CIdle>(
      "<idle><timeout>300</timeout><nochangedir>1</nochangedir>"
      "<idlecommand>NOOP;;STAT;</idlecommand></idle>");
  EXPECT_EQ(idle.GetTimeout(), 300u);
  // The doubled and trailing ';' yield no empty names, so the saved list is "NOOP;STAT".
  EXPECT_EQ(idle.GetIdleCommandsForTesting(), (std::vector<std::string>{"NOOP", "STAT"}));
  EXPECT_EQ(idle.Save(),
            "<idle>\r\n<timeout>300</timeout>\r\n<nofiletransfer>0</nofiletransfer>\r\n"
            "<nochangedir>1</nochangedir>\r\n<idlecommand>NOOP;STAT</idlecommand>\r\n</idle>\r\n");
}

TEST(Idle, DefaultsAndEscaping) {
  EXPECT_EQ(CIdle().Save(),
            "<idle>\r\n<timeout>0</timeout>\r\n<nofiletransfer>0</nofiletransfer>\r\n"
            "<nochangedir>0</nochangedir>\r\n<idlecommand></idlecommand>\r\n</idle>\r\n");
  // An empty <idle/> has no children and so reads a zero time-out.
  EXPECT_EQ(LoadItem<CIdle>("<idle/>").GetTimeout(), 0u);
  // The names are unescaped on load and escaped again on save, keeping "A&B" and "<X>" intact.
  CIdle odd = LoadItem<CIdle>("<idle><idlecommand>A&amp;B;&lt;X&gt;</idlecommand></idle>");
  EXPECT_NE(odd.Save().find("<idlecommand>A&amp;B;&lt;X&gt;</idlecommand>"), std::string::npos);
}

TEST(Idle, MissingCommandLeafKeepsTheList) {
  CIdle idle;
  LoadInto(idle, "<idle><timeout>5</timeout><idlecommand>NOOP</idlecommand></idle>");
  // The second Load has no <idlecommand>, so the list from the first Load survives while the
  // time-out is replaced.
  LoadInto(idle, "<idle><timeout>6</timeout></idle>");
  EXPECT_EQ(idle.GetTimeout(), 6u);
  EXPECT_EQ(idle.GetIdleCommandsForTesting(), std::vector<std::string>{"NOOP"});
  // A present but empty <idlecommand> replaces the list with nothing.
  LoadInto(idle, "<idle><idlecommand></idlecommand></idle>");
  EXPECT_TRUE(idle.GetIdleCommandsForTesting().empty());
}

TEST(Idle, WhichCommandsAreIdle) {
  // Cases in decision order. A zero time-out makes nothing idle, even with a matching list or
  // nofiletransfer. nofiletransfer makes every command idle except the three transfer commands,
  // and it outranks nochangedir. The list matches names exactly, so "noop" is not idle.
  struct Case { const char* xml; const char* command; bool idle; } cases[] = {
      {"<idle><timeout>0</timeout><idlecommand>NOOP</idlecommand></idle>", "NOOP", false},
      {"<idle><timeout>0</timeout><nofiletransfer>1</nofiletransfer></idle>", "NOOP", false},
      {"<idle><timeout>9</timeout><nofiletransfer>1</nofiletransfer></idle>", "RETR", false},
      {"<idle><timeout>9</timeout><nofiletransfer>1</nofiletransfer></idle>", "STOR", false},
      {"<idle><timeout>9</timeout><nofiletransfer>1</nofiletransfer></idle>", "APPE", false},
      {"<idle><timeout>9</timeout><nofiletransfer>1</nofiletransfer></idle>", "NOOP", true},
      {"<idle><timeout>9</timeout><nofiletransfer>1</nofiletransfer><nochangedir>1</nochangedir></idle>",
       "CWD", true},
      {"<idle><timeout>9</timeout><nochangedir>1</nochangedir></idle>", "XCUP", false},
      {"<idle><timeout>9</timeout><nochangedir>1</nochangedir></idle>", "RETR", true},
      {"<idle><timeout>9</timeout><idlecommand>NOOP;STAT</idlecommand></idle>", "STAT", true},
      {"<idle><timeout>9</timeout><idlecommand>NOOP;STAT</idlecommand></idle>", "noop", false},
      {"<idle><timeout>9</timeout><idlecommand>NOOP;STAT</idlecommand></idle>", "LIST", false},
  };
  for (const auto& c : cases) {
    // Each case loads a fresh CIdle, so no setting carries over from the previous case.
    EXPECT_EQ(LoadItem<CIdle>(c.xml).IsIdleCommand(c.command), c.idle) << c.xml << " " << c.command;
  }
}

}  // namespace
}  // namespace ZORAD
