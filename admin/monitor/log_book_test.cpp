/*
 * Tests TLogBook against a FakeClock and a RecordingMonitorView, which records what the book
 * writes. The tests cover the trim rule of LinesToTrim and the form and colour of system and
 * connection lines. They also cover where lines go when the screen log is off, when a connection
 * is spied and when one is selected, how the queue is grouped into colour runs, and how each view
 * is trimmed before a tick's lines are written. Each time stamp reads 10:20:30.
 */
#include "admin/monitor/log_book.h"

#include <gtest/gtest.h>

#include "admin/monitor/monitor_testing.h"

namespace ZORASRV {
namespace {

using testing::FakeClock;
using testing::RecordingMonitorView;
using Line = RecordingMonitorView::Line;

// Nothing is cut until the count passes the limit by more than 502; then the view goes back to
// limit + 2. So 4002 lines against 3500 stay, and 4003 lines lose 501.
TEST(LogTrim, CutsToLimitPlusTwoOnlyPastFiveHundredOver) {
  EXPECT_EQ(LinesToTrim(4002, 3500), 0u);
  EXPECT_EQ(LinesToTrim(4003, 3500), 4003u - 3502u);
  EXPECT_EQ(LinesToTrim(502, 0), 0u);
  EXPECT_EQ(LinesToTrim(503, 0), 501u) << "limit 0 cuts back to 2 lines";
}

class LogBookTest : public ::testing::Test {
 protected:
  LogBookTest() {
    record.id = 5;
    record.ip = 0x0100007F;
    record.userName = "anna";
    record.colour = 0x00A000;
  }
  FakeClock clock;
  RecordingMonitorView view;
  TLogBook book{clock, view};
  TConnData record;
};

// A line with a record puts the user name, address and identifier before its text and takes the
// record's colour. Without a record only the identifier shows and the colour is 0, as for system
// lines.
TEST_F(LogBookTest, LinesCarryStampCaptionAndColour) {
  book.AddSysLog("FTP server started");
  book.AddConnLog(5, &record, "USER anna");
  book.AddConnLog(9, nullptr, "PASS ******");
  ASSERT_EQ(book.Queue().size(), 3u);
  EXPECT_EQ(book.Queue()[0].text, "10:20:30 FTP server started");
  EXPECT_EQ(book.Queue()[0].colour, 0u);
  EXPECT_EQ(book.Queue()[1].text, "10:20:30   anna: 127.0.0.1 [5]  >   USER anna");
  EXPECT_EQ(book.Queue()[1].colour, 0x00A000u);
  EXPECT_EQ(book.Queue()[2].text, "10:20:30   [9] > PASS ******");
  EXPECT_EQ(book.Queue()[2].colour, 0u);
}

TEST_F(LogBookTest, NologKeepsSystemAndSpiedLinesOnly) {
  book.screenLogOn = false;
  book.AddConnLog(5, &record, "LIST");
  EXPECT_TRUE(book.Queue().empty());
  book.AddSysLog("FTP server started");
  EXPECT_EQ(book.Queue().size(), 1u);
  book.spying = true;
  book.spiedId = 5;
  book.AddConnLog(5, &record, "LIST");
  EXPECT_EQ(view.Texts(TLogView::kSpy).size(), 1u);
}

// Even the selected connection's buffer gets nothing: a spied line is written straight to the spy
// view in spyColour.
TEST_F(LogBookTest, SpiedLinesGoToTheSpyViewOnly) {
  book.spying = true;
  book.spiedId = 5;
  book.spyColour = 0x00A000;
  book.hasSelected = true;
  book.selectedId = 5;
  book.AddConnLog(5, &record, "RETR a");
  EXPECT_TRUE(book.Queue().empty());
  EXPECT_TRUE(book.ConnBufferForTesting().empty());
  EXPECT_EQ(view.logs[TLogView::kSpy], (std::vector<Line>{{0x00A000, "10:20:30   anna: 127.0.0.1 [5]  >   RETR a"}}));
}

TEST_F(LogBookTest, SelectedConnectionLinesAreBufferedForItsLog) {
  book.hasSelected = true;
  book.selectedId = 5;
  book.selectedColour = 0x00A000;
  book.AddConnLog(5, &record, "CWD /");
  book.AddConnLog(6, nullptr, "NOOP");
  book.UpdateConnLogEdit(3500);
  EXPECT_EQ(view.Texts(TLogView::kConn), (std::vector<std::string>{"10:20:30   anna: 127.0.0.1 [5]  >   CWD /"}));
  EXPECT_TRUE(book.ConnBufferForTesting().empty());
}

TEST_F(LogBookTest, QueueIsWrittenInColourRuns) {
  for (const char* command : {"USER anna", "PASS ******", "SYST"}) book.AddConnLog(5, &record, command);
  book.AddSysLog("FTP server stopped");
  book.UpdateLogEdit(3500);
  EXPECT_EQ(view.blockWrites, 2) << "three lines of one connection and one system line: two blocks";
  ASSERT_EQ(view.logs[TLogView::kScreen].size(), 4u);
  EXPECT_EQ(view.logs[TLogView::kScreen][2].colour, 0x00A000u);
  EXPECT_EQ(view.logs[TLogView::kScreen][3].colour, 0u);
  EXPECT_TRUE(book.Queue().empty());
}

// 4003 old lines lose 501 to reach 3502, and the new line makes 3503; 4002 lose none and make
// 4003; in the connection log 503 lines cut to 2 with limit 0, plus the new one, make 3.
TEST_F(LogBookTest, ViewsAreTrimmedBeforeTheTicksLines) {
  view.logs[TLogView::kScreen].assign(4003, Line{0, "old"});
  book.AddSysLog("new");
  book.UpdateLogEdit(3500);
  EXPECT_EQ(view.logs[TLogView::kScreen].size(), 3502u + 1u);

  view.logs[TLogView::kScreen].assign(4002, Line{0, "old"});
  book.AddSysLog("new");
  book.UpdateLogEdit(3500);
  EXPECT_EQ(view.logs[TLogView::kScreen].size(), 4003u);

  view.logs[TLogView::kScreen].assign(10000, Line{0, "old"});
  book.AddSysLog("new");
  book.UpdateLogEdit(0);
  EXPECT_EQ(view.logs[TLogView::kScreen].size(), 10001u) << "limit 0: the screen log is never cut";

  book.hasSelected = true;
  book.selectedId = 5;
  view.logs[TLogView::kConn].assign(503, Line{0, "old"});
  book.AddConnLog(5, &record, "NOOP");
  book.UpdateConnLogEdit(0);
  EXPECT_EQ(view.logs[TLogView::kConn].size(), 3u) << "limit 0: the connection log is cut to 2 lines";
}

}  // namespace
}  // namespace ZORASRV
