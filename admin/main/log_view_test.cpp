/*
 * Checks the writer on a real QPlainTextEdit. A block holding a newline yields two lines in that
 * block's colour, and the next block takes its own colour. Trimming removes lines from the top, an
 * over-long trim empties the view, and a later append starts without a blank first line.
 */
#include "admin/main/log_view.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextBlock>

namespace ZORASRV {
namespace {

TEST(LogView, AppendsColouredLinesAndTrimsFromTheTop) {
  QPlainTextEdit view;
  EXPECT_EQ(TLogViewWriter::LineCount(view), 0u);
  TLogViewWriter::Append(view, {{0x0000E0, "one\ntwo"}, {0, "three"}}, QFont());
  ASSERT_EQ(TLogViewWriter::LineCount(view), 3u);
  EXPECT_EQ(view.toPlainText(), "one\ntwo\nthree");
  const QTextBlock second = view.document()->findBlockByNumber(1);
  // 0x0000E0 is read with red in the low byte, so the second line, which comes from the first
  // block, is red.
  EXPECT_EQ(second.begin().fragment().charFormat().foreground().color(), QColor(0xE0, 0, 0));
  const QTextBlock third = view.document()->findBlockByNumber(2);
  EXPECT_EQ(third.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 0));

  TLogViewWriter::Append(view, {{0xF00000, "four"}}, QFont());
  TLogViewWriter::RemoveFirstLines(view, 2);
  EXPECT_EQ(view.toPlainText(), "three\nfour");
  TLogViewWriter::RemoveFirstLines(view, 9);
  EXPECT_EQ(TLogViewWriter::LineCount(view), 0u);
  TLogViewWriter::Append(view, {{0, "again"}}, QFont());
  EXPECT_EQ(view.toPlainText(), "again");
}

}  // namespace
}  // namespace ZORASRV
