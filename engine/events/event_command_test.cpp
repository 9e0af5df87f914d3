/*
 * Tests CEventCommand splitting, macro expansion per argument, and the helpers of event_macros.h.
 * Each test feeds fixed lines and macro tables and compares the program, parameters or expanded
 * text exactly.
 */
#include "engine/events/event_command.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

using Words = std::vector<std::string>;

TEST(EventCommandTest, SplitsAtBlanksAndGroupsWithDoubleQuotes) {
  struct Case {
    const char* line;
    const char* program;
    Words parameters;
  } cases[] = {
      {"", "", {}},
      {" \t ", "", {}},
      {"/bin/notify", "/bin/notify", {}},
      {"/bin/notify $(USER)", "/bin/notify", {"$(USER)"}},
      {"  /bin/a   b\tc  ", "/bin/a", {"b", "c"}},
      {"\"/opt/my tools/run\" --file \"$(FILE)\"", "/opt/my tools/run", {"--file", "$(FILE)"}},
      {"/bin/a x\"y z\"w", "/bin/a", {"xy zw"}},           // quotes join what touches them
      {"/bin/a \"\" b", "/bin/a", {"", "b"}},              // an empty quoted word stays
      {"/bin/a \"open ended", "/bin/a", {"open ended"}},   // an unclosed quote runs to the end
      {"/bin/a C:\\dir\\ \\\"", "/bin/a", {"C:\\dir\\", "\\"}},  // no escape character
      {"\"/opt/no close", "", {}},                         // program quote unclosed: nothing runs
      {"\"\" arg", "", {}},                                // an empty program: nothing runs
      {"\"/bin/x\"tail arg", "/bin/xtail", {"arg"}},
  };
  for (const Case& c : cases) {
    const CEventCommand command(c.line);
    EXPECT_EQ(command.Program(), c.program) << c.line;
    // Empty() must agree with whether the expected program is empty, including for "\"\" arg",
    // where a parameter exists but nothing may run.
    EXPECT_EQ(command.Empty(), std::string(c.program).empty()) << c.line;
    // Parameters are compared only for commands that would run, because an empty program can still
    // leave parameters behind.
    if (!command.Empty()) {
      EXPECT_EQ(command.ParametersForTesting(), c.parameters) << c.line;
    }
  }
}

// Every value in |hostile| is substituted for FILE in turn; each must arrive as exactly one
// argument, byte for byte.
TEST(EventCommandTest, EveryMacroValueStaysExactlyOneUnchangedArgument) {
  const CEventCommand command("/usr/bin/record $(FILE) \"to: $(FILE)!\" $(USER) $(ID)-$(IP) $(NOPE) \"$(FILE $(USER\"");
  const Words hostile = {
      "two words",  "say \"hi\"",  "a;rm -rf /", "$(touch pwned)", "`id`", "-rf",
      "--help",     "$(FILENEW)", "$(USER)",    "tab\there",      "",     "new\nline",
      "*",          "'single'",   "\\",         "日本 é",
  };
  for (const std::string& value : hostile) {
    // USER's value is "$(FILE)", so its expected argument stays "$(FILE)": inserted values are
    // never scanned again. FILENEW checks that "$(FILE)" does not match a longer name.
    const EventMacro macros[] = {{"USER", "$(FILE)"}, {"ID", "7"}, {"IP", "10.0.0.1"}, {"FILE", value},
                                 {"FILENEW", "never"}};
    const platform::process::ProgramRun run = command.Expand(macros);
    EXPECT_EQ(run.program, "/usr/bin/record");
    EXPECT_TRUE(run.searchPath);
    const Words expected = {value, "to: " + value + "!", "$(FILE)", "7-10.0.0.1", "$(NOPE)", "$(FILE $(USER"};
    EXPECT_EQ(run.arguments, expected) << value;
  }
}

TEST(EventCommandTest, TheProgramIsNeverExpanded) {
  const EventMacro macros[] = {{"USER", "/bin/evil"}};
  EXPECT_EQ(CEventCommand("$(USER) $(USER)").Expand(macros).program, "$(USER)");
}

TEST(EventMacrosTest, ExpandsInOnePassAndLeavesUnknownMacros) {
  const EventMacro macros[] = {{"USER", "$(IP)"}, {"IP", "1.2.3.4"}, {"FILEOLD", "/a"}, {"FILENEW", "/b"}};
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"$(USER)@$(IP)", "$(IP)@1.2.3.4"},
      {"$(FILEOLD)->$(FILENEW)", "/a->/b"},
      {"$(user) $(IP", "$(user) $(IP"},
      {"$($(IP))", "$(1.2.3.4)"},
      {"$$(IP)$", "$1.2.3.4$"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEventMacros(c.text, macros), c.expanded) << c.text;
  // htonl puts 0xC0A80001 in network byte order, which DottedAddress expects; its bytes are 192,
  // 168, 0, 1.
  EXPECT_EQ(DottedAddress(htonl(0xC0A80001)), "192.168.0.1");
}

}  // namespace
}  // namespace ZORAD
