#include "engine/protocol/reply_lines.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(ReplyLinesTest, WellFormedRepliesStayAsTheyAre) {
  for (const char* reply : {
           "200 NOOP command okay.",
           "211-Extensions supported:\r\n SIZE\r\n211 END",
           "220- Welcome\r\nplain second line\r\n220 Ready",
           "210- About\r\n210 ",
       }) {
    EXPECT_EQ(FormatReply(reply), reply);
  }
}

TEST(ReplyLinesTest, LineBreaksInATextNeverEndTheReplyEarly) {
  struct Case {
    const char* text;
    const char* sent;
  } cases[] = {
      // A pasted second reply becomes a line of the same reply.
      {"530 Login incorrect.\r\n230 Logged in.", "530-Login incorrect.\r\n530 230 Logged in."},
      // Lone CR and LF are line breaks too; trailing breaks are dropped.
      {"331 a\rb\nc\r\n", "331-a\r\nb\r\n331 c"},
      // A middle line that looks like a reply of its own is marked.
      {"220- Hi\r\n220 forged\r\n230\r\n220 Ready", "220- Hi\r\n220-220 forged\r\n220-230\r\n220 Ready"},
      // Other lines that start with digits are no danger and stay.
      {"212-status:\r\n2024-report\r\n12 apples\r\n212 End", "212-status:\r\n2024-report\r\n12 apples\r\n212 End"},
      // A final "NNN-" line is made final.
      {"500 x\n500-y", "500-x\r\n500 y"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatReply(c.text), c.sent) << c.text;
}

}  // namespace
}  // namespace ZORAD
