/*
 * Checks the helpers that parse FTP command lines and their arguments. They split a line into
 * command and argument, refuse forbidden argument bytes, and read REST offsets, TYPE arguments and
 * the UTF8 ON option. They also convert PORT and PASV address text, recognise SITE subcommands and
 * mask passwords for the log. Each test feeds literal inputs and compares them with the exact
 * expected result, including the inputs that must be refused.
 */
#include "engine/session/command_args.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace ZORAD {
namespace {

TEST(CommandArgsTest, ParseCommandLine) {
  struct Case {
    std::string line, command, argument;
  };
  // The command comes back upper-cased and the blanks before the argument are dropped, but the
  // argument's trailing blanks are kept, so "STOR a b  " gives "a b  "; bytes above 0x7F are left
  // as they are.
  const Case cases[] = {
      {"noop", "NOOP", ""},
      {"user  anonymous", "USER", "anonymous"},
      {"STOR a b  ", "STOR", "a b  "},
      {"PASS ", "PASS", ""},
      {"site zone", "SITE", "zone"},
      {"", "", ""},
      {"x\xC3\xA9 y", "X\xC3\xA9", "y"},
  };
  for (const Case& c : cases) {
    CCommandLine parsed = ParseCommandLine(c.line);
    EXPECT_EQ(parsed.command, c.command) << c.line;
    EXPECT_EQ(parsed.argument, c.argument) << c.line;
  }
}

TEST(CommandArgsTest, ForbiddenArgumentBytes) {
  // A tab and a 0xFF byte pass, while NUL, CR and LF each make the argument forbidden.
  EXPECT_FALSE(HasForbiddenArgumentBytes("a b\t\xFF"));
  EXPECT_TRUE(HasForbiddenArgumentBytes(std::string("a\0b", 3)));
  EXPECT_TRUE(HasForbiddenArgumentBytes("a\rb"));
  EXPECT_TRUE(HasForbiddenArgumentBytes("a\nb"));
}

TEST(CommandArgsTest, RestOffsetIsDigitsOnlyAnd64Bit) {
  uint64_t offset = 7;
  EXPECT_TRUE(ParseRestOffset("0", offset));
  EXPECT_EQ(offset, 0u);
  EXPECT_TRUE(ParseRestOffset("5000000000", offset));
  EXPECT_EQ(offset, 5000000000u);
  EXPECT_TRUE(ParseRestOffset("18446744073709551615", offset));
  EXPECT_EQ(offset, std::numeric_limits<uint64_t>::max());
  // Each refusal leaves the output at 7: one past the 64-bit maximum, a sign, a blank on either
  // side, trailing letters and hex notation are all rejected.
  for (const char* bad : {"", "18446744073709551616", "99999999999999999999", "-5", "+5", " 5",
                          "5 ", "100abc", "0x10"}) {
    offset = 7;
    EXPECT_FALSE(ParseRestOffset(bad, offset)) << bad;
    EXPECT_EQ(offset, 7u) << bad;
  }
}

TEST(CommandArgsTest, TypeArgument) {
  EXPECT_EQ(ParseTypeArgument("A"), TransferType::kAscii);
  EXPECT_EQ(ParseTypeArgument("a"), TransferType::kAscii);
  EXPECT_EQ(ParseTypeArgument("I"), TransferType::kImage);
  EXPECT_EQ(ParseTypeArgument("i"), TransferType::kImage);
  EXPECT_EQ(ParseTypeArgument("L 8"), TransferType::kImage);
  EXPECT_EQ(ParseTypeArgument("l 8"), TransferType::kImage);
  // "L" needs exactly one blank before 8; any other byte size, a format code after A, or an extra
  // letter gives unsupported.
  for (const char* other : {"L8", "A N", "E", "L 7", "", "AI"}) {
    EXPECT_EQ(ParseTypeArgument(other), TransferType::kUnsupported) << other;
  }
}

TEST(CommandArgsTest, Utf8OnOption) {
  // The match ignores case, and extra blanks between or after the two words still count; a third
  // word or a missing blank does not.
  for (const char* on : {"UTF8 ON", "utf8 on", "Utf8 oN", "UTF8  ON", "UTF8 ON  "}) {
    EXPECT_TRUE(IsUtf8OnOption(on)) << on;
  }
  for (const char* other : {"UTF8", "UTF8 OFF", "UTF8ON", "UTF-8 ON", "UTF8 ON X", "MLST type;size;", "", "ON"}) {
    EXPECT_FALSE(IsUtf8OnOption(other)) << other;
  }
}

TEST(CommandArgsTest, PortArgument) {
  uint32_t address = 0;
  uint16_t port = 0;
  // The address is packed high byte first, so 192,168,1,2 gives 0xC0A80102; the port is
  // high*256+low, so 4,1 gives 1025.
  ASSERT_TRUE(ParsePortArgument("192,168,1,2,4,1", address, port));
  EXPECT_EQ(address, 0xC0A80102u);
  EXPECT_EQ(port, 1025);
  ASSERT_TRUE(ParsePortArgument("127,0,0,1,255,255", address, port));
  EXPECT_EQ(port, 65535);
  // Leading zeros are accepted: 0255,0001 gives 255*256+1 = 65281, while 0256 is still refused as
  // more than a byte.
  ASSERT_TRUE(ParsePortArgument("127,0,0,1,0255,0001", address, port));
  EXPECT_EQ(port, 65281);
  for (const char* bad : {"192,168,1,2,4,1,9", "256,1,1,1,1,1", "1,1,1,1,1", "1,1,1,1,1,", ",1,1,1,1,1",
                          "1,1,,1,1,1", "1, 1,1,1,1,1", " 1,1,1,1,1,1", "1,1,1,1,1,1 ", "1,1,1,1,1,+1",
                          "1,1,1,1,1,0256", "1,1,1,1,1,99999999999", "", "a,b,c,d,e,f"}) {
    EXPECT_FALSE(ParsePortArgument(bad, address, port)) << bad;
  }
}

TEST(CommandArgsTest, PasvAddressText) {
  // This is the reverse of the PORT parse: 41001 = 160*256+41.
  EXPECT_EQ(FormatPasvAddress(0x7F000001u, 41001), "127,0,0,1,160,41");
  EXPECT_EQ(FormatPasvAddress(0xC0A80102u, 0), "192,168,1,2,0,0");
}

TEST(CommandArgsTest, SiteArgument) {
  std::string password = "untouched";
  EXPECT_EQ(ParseSiteArgument("zone", password), SiteCommand::kZone);
  EXPECT_EQ(ParseSiteArgument("About", password), SiteCommand::kAbout);
  EXPECT_EQ(ParseSiteArgument("ZONE x", password), SiteCommand::kUnknown);
  EXPECT_EQ(ParseSiteArgument("", password), SiteCommand::kUnknown);
  // Everything after "pswd " becomes the password, blanks included; a bare PSWD still counts and
  // sets the password empty.
  EXPECT_EQ(ParseSiteArgument("pswd secret word", password), SiteCommand::kPassword);
  EXPECT_EQ(password, "secret word");
  EXPECT_EQ(ParseSiteArgument("PSWD", password), SiteCommand::kPassword);
  EXPECT_EQ(password, "");
}

// Whatever blank separates the words (space, tab or vertical tab), everything after PASS or SITE
// PSWD becomes six asterisks, even with no argument or no blank after PSWD; PASSWORD is a
// different command and stays visible.
TEST(CommandArgsTest, SecretsAreMaskedWhateverBlankSeparatesTheWords) {
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"PASS hunter2", "PASS ******"},
      {"PASS ", "PASS ******"},
      {"pass  two words", "pass ******"},
      {"PASS\thunter2", "PASS ******"},
      {"SITE pswd hunter2", "SITE pswd ******"},
      {"SITE PSWD", "SITE PSWD ******"},
      {"SITE\tPSWD hunter2", "SITE\tPSWD ******"},
      {"SITE \tpswd\thunter2", "SITE \tpswd ******"},
      {"site\x0bPSWD hunter2", "site\x0bPSWD ******"},
      {"SITE PSWDhunter2", "SITE PSWD ******"},
      {"SITE ZONE", "SITE ZONE"},
      {"USER anonymous", "USER anonymous"},
      {"PASSWORD hunter2", "PASSWORD hunter2"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.line), c.shown) << c.line;
}

}  // namespace
}  // namespace ZORAD
