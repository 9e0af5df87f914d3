/*
 * Tests the writer directly on a QPlainTextEdit, and the sliced view by turning the event loop
 * with QCoreApplication::processEvents until nothing is pending.
 */
#include "admin/monitor/log_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace ZORASRV {
namespace {

TEST(LogView, AppendsColouredLinesAndTrimsFromTheTop) {
  QPlainTextEdit view;
  EXPECT_EQ(TLogViewWriter::LineCount(view), 0u);
  // Both lines of the first block take its colour 0x0000E0, shown red; the second block's colour 0
  // is black.
  TLogViewWriter::Append(view, {{0x0000E0, "one\ntwo"}, {0, "three"}}, QFont());
  ASSERT_EQ(TLogViewWriter::LineCount(view), 3u);
  EXPECT_EQ(view.toPlainText(), "one\ntwo\nthree");
  const QTextBlock second = view.document()->findBlockByNumber(1);
  EXPECT_EQ(second.begin().fragment().charFormat().foreground().color(), QColor(0xE0, 0, 0));
  const QTextBlock third = view.document()->findBlockByNumber(2);
  EXPECT_EQ(third.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 0));

  TLogViewWriter::Append(view, {{0xF00000, "four"}}, QFont());
  TLogViewWriter::RemoveFirstLines(view, 2);
  EXPECT_EQ(view.toPlainText(), "three\nfour");
  // A count past the line count empties the view, and the next append starts at its first line
  // without a blank one.
  TLogViewWriter::RemoveFirstLines(view, 9);
  EXPECT_EQ(TLogViewWriter::LineCount(view), 0u);
  TLogViewWriter::Append(view, {{0, "again"}}, QFont());
  EXPECT_EQ(view.toPlainText(), "again");
}

// Neighbouring lines get different colours (i % 3), so no two are joined into one block.
std::vector<TLogBlock> Numbered(int from, int to) {
  std::vector<TLogBlock> blocks;
  for (int i = from; i < to; ++i) blocks.push_back({static_cast<TColor>(i % 3), std::to_string(i)});
  return blocks;
}

TEST(SlicedLogView, WritesInSlicesInOrderAndCountsWhatIsQueued) {
  QPlainTextEdit view;
  TSlicedLogView sliced(view);
  sliced.Append(Numbered(0, 1000), QFont());
  EXPECT_EQ(sliced.LineCount(), 1000u);
  EXPECT_EQ(TLogViewWriter::LineCount(view), 0u) << "nothing is written before the event loop turns";
  QCoreApplication::processEvents();
  EXPECT_LT(TLogViewWriter::LineCount(view), 1000u) << "one turn writes one slice";
  while (sliced.Pending()) QCoreApplication::processEvents();
  ASSERT_EQ(TLogViewWriter::LineCount(view), 1000u);
  EXPECT_EQ(view.document()->findBlockByNumber(999).text(), "999");

  // 1000 shown lines, 600 marked for removal and 10 queued: 410.
  sliced.RemoveFirstLines(600);
  sliced.Append(Numbered(1000, 1010), QFont());
  EXPECT_EQ(sliced.LineCount(), 410u);
  sliced.RemoveFirstLines(405);  // 400 shown lines and 5 queued ones
  EXPECT_EQ(sliced.LineCount(), 5u);
  sliced.FlushForTesting();
  EXPECT_EQ(view.toPlainText(), "1005\n1006\n1007\n1008\n1009");

  // The timer scheduled by this Append still fires after Clear and finds nothing to write.
  sliced.Append(Numbered(0, 5), QFont());
  sliced.Clear();
  EXPECT_EQ(sliced.LineCount(), 0u);
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.toPlainText().isEmpty());
}

}  // namespace
}  // namespace ZORASRV
