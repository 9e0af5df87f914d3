/*
 * Checks positional reading of the reply texts and their exact written form, escaping included.
 */
#include "admin/model/reply_texts.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

TEST(ReplyTextsTest, ReadsChildrenByPositionWhateverTheirNames) {
  TReplyTexts replies;
  // Every slot starts as "old", so slots past the last child show they were left alone.
  replies.texts.fill("old");
  // Three children, one named x and one empty, fill slots 0 to 2 in order.
  testing::LoadInto(replies, "<zoradreply><i>Welcome $(USER)</i><x>Bye</x><i></i></zoradreply>");
  EXPECT_EQ(replies.texts[0], "Welcome $(USER)");
  EXPECT_EQ(replies.texts[1], "Bye");
  EXPECT_EQ(replies.texts[2], "");
  EXPECT_EQ(replies.texts[3], "old");
  EXPECT_EQ(replies.texts[13], "old");
}

TEST(ReplyTextsTest, WritesFourteenEscapedLinesAndNoFinalLineBreak) {
  TReplyTexts replies;
  replies.texts[0] = std::string(testing::kRaw);
  std::string text = replies.Save();
  EXPECT_EQ(text.rfind("<zoradreply>\r\n<i>" + std::string(testing::kEscaped) + "</i>\r\n<i></i>\r\n", 0),
            0u);
  EXPECT_TRUE(text.ends_with("<i></i>\r\n</zoradreply>"));
  size_t lines = 0;
  // Each search resumes one past the last match, so every <i> start tag is counted once.
  for (size_t at = text.find("<i>"); at != std::string::npos; at = text.find("<i>", at + 1)) ++lines;
  EXPECT_EQ(lines, 14u);
  EXPECT_EQ(testing::RoundTrip(replies, TReplyTexts()).texts, replies.texts);
}

}  // namespace
}  // namespace ZORASRV
