/*
 * Tests the activity log writer on files in a temporary folder, with a manual wall clock and a
 * birth-time reader the fixture controls. ActivityLogTest builds the writer lazily, so a test sets
 * the clock and birthTime_ first, and the reader lambda reads birthTime_ at each open.
 * RotationCase values drive one test through each period kind, checking which lines land in the
 * dated file and which in the current one. The other tests cover batching, escaping, open
 * failures, name collisions, restarts, failed rotations, planted links and FIFOs, and the global
 * instance.
 */
#include "engine/log/activity_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "engine/base/engine_util.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

// Fills dayOfWeek from the date so the value is consistent; an unset hour defaults to noon,
// minutes and seconds to zero.
DateTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 12, uint16_t minute = 0,
            uint16_t second = 0) {
  DateTime when;
  when.year = year;
  when.month = month;
  when.day = day;
  when.hour = hour;
  when.minute = minute;
  when.second = second;
  when.dayOfWeek = static_cast<uint16_t>(DayOfWeek(year, month, day));
  when.milliseconds = 0;
  return when;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class ActivityLogTest : public ::testing::Test {
 protected:
  // A writer whose clock the test sets and whose files have no birth time
  // unless the test gives one.
  CActivityLog& Writer() {
    // Created on first use so that tests can set clock_ and birthTime_ beforehand; the lambda
    // returns birthTime_ as it stands at each call.
    if (!log_) {
      log_ = std::make_unique<CActivityLog>(clock_, [this](int) { return birthTime_; });
    }
    return *log_;
  }
  std::string Read(const std::string& name) const { return zora_testing::TempDir::read(dir_.file(name)); }

  zora_testing::TempDir dir_;
  ManualWallClock clock_{At(2024, 8, 24)};
  std::optional<DateTime> birthTime_;
  std::unique_ptr<CActivityLog> log_;
};

// An absolute <logfile> names its file as it stands; a name or a relative
// path lies in the engine's home folder.
TEST(ActivityLogPathTest, AnAbsolutePathStandsARelativeOneLiesInTheHome) {
  EXPECT_EQ(ActivityLogPath("/var/log/ftp/act.log"), "/var/log/ftp/act.log");
  EXPECT_EQ(ActivityLogPath("server.log"), EngineUtil::GetModulePath("server.log"));
  EXPECT_EQ(ActivityLogPath("logs/server.log"), EngineUtil::GetModulePath("logs/server.log"));
}

TEST_F(ActivityLogTest, WritesStampedPlainAndSessionLinesAfterWhatIsThere) {
  // The file already holds a line, so the expected text shows appending after it, never
  // truncation.
  const std::string path = dir_.write("server.log", "old line\r\n");
  clock_.Set(At(2024, 8, 24, 9, 5, 7));
  CActivityLog& log = Writer();
  // Before Open path_ is empty, so this line is dropped without error.
  log.WriteLine("lost: not open");
  log.Open("default", path);
  EXPECT_TRUE(log.IsOpen());
  log.WriteLine("Starting server: port number 21, ip 0.0.0.0");
  // Session lines go out as a batch: a command and its reply, one write.
  CLogBatch batch;
  // inet_addr yields network byte order, which AddSession expects; the id 1 is padded to eight
  // digits.
  log.AddSession(batch, 1, ::inet_addr("127.0.0.1"), "unknown", "new client connected");
  // A nine-digit id is printed in full, not cut to eight.
  log.AddSession(batch, 123456789, ::inet_addr("10.1.2.3"), "bob", "PASS ******");
  EXPECT_EQ(batch.lines, 2u);
  log.WriteBatch(batch);
  EXPECT_TRUE(batch.empty());
  log.Close();
  // After Close path_ is empty again, so this line is absent from the file.
  log.WriteLine("lost: closed");

  EXPECT_EQ(Read("server.log"),
            "old line\r\n"
            "2024-08-24 09:05:07 Starting server: port number 21, ip 0.0.0.0\r\n"
            "2024-08-24 09:05:07 [00000001] unknown(127.0.0.1) > new client connected \r\n"
            "2024-08-24 09:05:07 [123456789] bob(10.1.2.3) > PASS ****** \r\n");
}

TEST_F(ActivityLogTest, ControlCharactersCannotForgeALine) {
  CActivityLog& log = Writer();
  log.Open("default", dir_.file("server.log"));
  CLogBatch batch;
  // The user name carries CR LF and a fake stamp; escaped in full, it stays inside one line. In
  // the text, a lone LF and an escape sequence come out as \x0A and \x1B.
  log.AddSession(batch, 2, ::inet_addr("10.0.0.1"), "eve\r\n2024-08-24 12:00:00 [1] root", "STOR a\nb\x1b[2J");
  // A reply of several lines: its CR LF pair is kept as it is, while the lone CR is escaped.
  log.AddSession(batch, 2, ::inet_addr("10.0.0.1"), "eve", "220-Welcome\r\n220 Hello\rthere");
  log.WriteBatch(batch);
  log.Close();
  EXPECT_EQ(Read("server.log"),
            "2024-08-24 12:00:00 [00000002] eve\\x0D\\x0A2024-08-24 12:00:00 [1] root(10.0.0.1) > "
            "STOR a\\x0Ab\\x1B[2J \r\n"
            "2024-08-24 12:00:00 [00000002] eve(10.0.0.1) > 220-Welcome\r\n220 Hello\\x0Dthere \r\n");
}

TEST_F(ActivityLogTest, OpenFailureThrowsAndLeavesTheWriterClosed) {
  CActivityLog& log = Writer();
  log.Open("default", dir_.file("a.log"));
  // The missing folder makes the open fail; TryOpen closed a.log first, so the writer ends closed
  // rather than on the old file.
  EXPECT_THROW(log.Open("default", dir_.file("missing/b.log")), CException);
  EXPECT_FALSE(log.IsOpen());
  log.WriteLine("nowhere");
  EXPECT_EQ(Read("a.log"), "");
}

// One rotation scenario: a line at the start, one at the last moment of its period and one at the
// first moment of the next; rotatedName is where the first two should end up.
struct RotationCase {
  const char* name;
  int period;
  DateTime start;
  DateTime lastInPeriod;
  DateTime firstOfNext;
  const char* rotatedName;  // nullptr: never rotated
};

class ActivityLogRotationTest : public ActivityLogTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(ActivityLogRotationTest, RenamesOnTheFirstLineOfTheNextPeriod) {
  const RotationCase& c = GetParam();
  clock_.Set(c.start);
  CActivityLog& log = Writer();
  log.Open("default", dir_.file("server.log"), c.period);
  log.WriteLine("first");
  clock_.Set(c.lastInPeriod);
  log.WriteLine("last");
  clock_.Set(c.firstOfNext);
  log.WriteLine("next");
  log.Close();

  const std::string current = Read("server.log");
  // The single period never rotates, so all three lines stay in the current file.
  if (c.rotatedName == nullptr) {
    EXPECT_NE(current.find("first"), std::string::npos);
    EXPECT_NE(current.find("next"), std::string::npos);
    return;
  }
  const std::string rotated = Read(c.rotatedName);
  // The dated file holds the old period's lines; the current file holds only the line of the new
  // one.
  EXPECT_NE(rotated.find("first"), std::string::npos) << rotated;
  EXPECT_NE(rotated.find("last"), std::string::npos) << rotated;
  EXPECT_EQ(rotated.find("next"), std::string::npos) << rotated;
  EXPECT_EQ(current.find("last"), std::string::npos) << current;
  EXPECT_NE(current.find("next"), std::string::npos) << current;
}

INSTANTIATE_TEST_SUITE_P(
    Periods, ActivityLogRotationTest,
    ::testing::Values(
        RotationCase{"DailyAcrossMidnight", kLogPeriodDaily, At(2024, 8, 24, 8), At(2024, 8, 24, 23, 59, 59),
                     At(2024, 8, 25, 0, 0, 0), "2024-08-24-server.log"},
        // Wednesday to the Sunday after it.
        RotationCase{"WeeklyOnSunday", kLogPeriodWeekly, At(2024, 8, 21), At(2024, 8, 24, 23, 59, 59),
                     At(2024, 8, 25, 0, 0, 1), "2024-08-21-server.log"},
        // No line on the Sunday: the Monday after still ends the week.
        RotationCase{"WeeklyWithASilentSunday", kLogPeriodWeekly, At(2024, 8, 25), At(2024, 8, 31, 23),
                     At(2024, 9, 2, 1), "2024-08-25-server.log"},
        RotationCase{"MonthlyAcrossTheMonthsEnd", kLogPeriodMonthly, At(2024, 1, 5), At(2024, 1, 31, 23, 59, 59),
                     At(2024, 2, 1, 0, 0, 0), "2024-01-server.log"},
        RotationCase{"MonthlyAcrossTheYearsEnd", kLogPeriodMonthly, At(2024, 12, 5), At(2024, 12, 31, 23),
                     At(2025, 1, 1, 0), "2024-12-server.log"},
        RotationCase{"YearlyAcrossNewYear", kLogPeriodYearly, At(2024, 3, 1), At(2024, 12, 31, 23, 59, 59),
                     At(2025, 1, 1, 0, 0, 0), "2024-server.log"},
        RotationCase{"SingleNever", kLogPeriodSingle, At(2024, 3, 1), At(2029, 12, 31), At(2031, 1, 1),
                     nullptr}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return std::string(info.param.name); });

TEST_F(ActivityLogTest, AnEarlierRotatedFileIsNeverOverwritten) {
  // The dated name and its ".1" are both taken, so the rotation must fall through to ".2" and
  // leave both untouched.
  dir_.write("2024-08-24-server.log", "older\r\n");
  dir_.write("2024-08-24-server.log.1", "older too\r\n");
  clock_.Set(At(2024, 8, 24, 10));
  CActivityLog& log = Writer();
  log.Open("default", dir_.file("server.log"), kLogPeriodDaily);
  log.WriteLine("today");
  clock_.Set(At(2024, 8, 25, 10));
  log.WriteLine("tomorrow");
  log.Close();
  EXPECT_EQ(Read("2024-08-24-server.log"), "older\r\n");
  EXPECT_EQ(Read("2024-08-24-server.log.1"), "older too\r\n");
  EXPECT_EQ(Read("2024-08-24-server.log.2"), "2024-08-24 10:00:00 today\r\n");
  EXPECT_EQ(Read("server.log"), "2024-08-25 10:00:00 tomorrow\r\n");
}

TEST_F(ActivityLogTest, TheDatePrefixGoesOnTheBaseNameOnly) {
  ::mkdir(dir_.file("logs").c_str(), 0700);
  clock_.Set(At(2024, 8, 24, 10));
  CActivityLog& log = Writer();
  // The configured path has a folder; the rotation must prefix only the file's name inside that
  // folder.
  log.Open("default", dir_.file("logs/server.log"), kLogPeriodDaily);
  log.WriteLine("today");
  clock_.Set(At(2024, 8, 25, 10));
  log.WriteLine("tomorrow");
  log.Close();
  EXPECT_EQ(Read("logs/2024-08-24-server.log"), "2024-08-24 10:00:00 today\r\n");
  EXPECT_FALSE(Exists(dir_.file("2024-08-24-logs/server.log")));
}

TEST_F(ActivityLogTest, ThePeriodStartSurvivesARestart) {
  // The first stamp is from earlier the same day, so reopening keeps the period start there
  // instead of resetting it to now.
  dir_.write("server.log", "2024-08-24 08:00:00 earlier run\r\n");
  // Same day, no birth time: the first stamp holds the period; appended.
  clock_.Set(At(2024, 8, 24, 20));
  CActivityLog& log = Writer();
  log.Open("default", dir_.file("server.log"), kLogPeriodDaily);
  // No birth time is given, so the stamp of the first line, 08:00:00, is the start.
  EXPECT_EQ(log.GetPeriodStartForTesting(), At(2024, 8, 24, 8));
  log.WriteLine("later run");
  log.Close();
  EXPECT_FALSE(Exists(dir_.file("2024-08-24-server.log")));

  // Next day: rotated at once, before any line.
  clock_.Set(At(2024, 8, 25, 7));
  // Reopened the next morning: the recorded start lies in the previous day's period, so Open
  // rotates before any line, leaving an empty current file whose period starts now.
  log.Open("default", dir_.file("server.log"), kLogPeriodDaily);
  EXPECT_EQ(Read("2024-08-24-server.log"),
            "2024-08-24 08:00:00 earlier run\r\n2024-08-24 20:00:00 later run\r\n");
  EXPECT_EQ(Read("server.log"), "");
  EXPECT_EQ(log.GetPeriodStartForTesting(), At(2024, 8, 25, 7));
}

TEST_F(ActivityLogTest, TheBirthTimeComesBeforeTheFirstStamp) {
  // The file's first stamp is later than its birth time; the birth time wins, so the period is
  // dated from it.
  dir_.write("server.log", "2024-08-24 08:00:00 copied in later\r\n");
  birthTime_ = At(2024, 8, 20, 23, 30);
  clock_.Set(At(2024, 8, 24, 9));
  CActivityLog& log = Writer();
  log.Open("default", dir_.file("server.log"), kLogPeriodDaily);
  // That earlier day's period is long over, so Open rotates at once under the birth date.
  EXPECT_TRUE(Exists(dir_.file("2024-08-20-server.log")));
}

TEST_F(ActivityLogTest, ANewOrEmptyFileStartsItsPeriodNow) {
  // An empty file with an old birth time offered: RecordedPeriodStart stops at the zero size, so
  // the birth time is never asked for.
  dir_.write("server.log", "");
  birthTime_ = At(2020, 1, 1);
  clock_.Set(At(2024, 8, 24, 9));
  CActivityLog& log = Writer();
  log.Open("default", dir_.file("server.log"), kLogPeriodDaily);
  EXPECT_EQ(log.GetPeriodStartForTesting(), At(2024, 8, 24, 9));
  EXPECT_FALSE(Exists(dir_.file("2020-01-01-server.log")));
}

TEST_F(ActivityLogTest, AChangedPeriodAppliesToTheOpenFile) {
  clock_.Set(At(2024, 8, 24, 9));
  CActivityLog& log = Writer();
  log.Open("default", dir_.file("server.log"), kLogPeriodSingle);
  log.WriteLine("before");
  // Switching to monthly keeps the start, so the next line in the following month rotates the file
  // under the starting month's name.
  log.SetPeriod(kLogPeriodMonthly);
  clock_.Set(At(2024, 9, 1, 9));
  log.WriteLine("after");
  log.Close();
  EXPECT_EQ(Read("2024-08-server.log"), "2024-08-24 09:00:00 before\r\n");
}

// A rename that fails (here the dated name would be too long for the file
// system) keeps the file, and its period starts again.
TEST_F(ActivityLogTest, AFailedRotationKeepsTheFile) {
  // Long enough that the dated name exceeds the name limit while the name itself still fits.
  const std::string name(250, 'n');
  clock_.Set(At(2024, 8, 24, 9));
  CActivityLog& log = Writer();
  log.Open("default", dir_.file(name), kLogPeriodDaily);
  log.WriteLine("kept");
  clock_.Set(At(2024, 8, 25, 9));
  log.WriteLine("after");
  // The rename failed but Rotate reopens by path, so the same file is written on.
  EXPECT_TRUE(log.IsOpen());
  log.Close();
  EXPECT_EQ(Read(name), "2024-08-24 09:00:00 kept\r\n2024-08-25 09:00:00 after\r\n");
  // The period restarted at the failed rotation, so the next rotation waits a full period from
  // here.
  EXPECT_EQ(log.GetPeriodStartForTesting(), At(2024, 8, 25, 9));
}

// The rotation renames the file in the folder it was opened in, wherever
// that folder went; the new file is opened by the path, which here leads
// to a plain file for a while: the lines are lost until it is a folder
// again, and the writer tries again before each.
TEST_F(ActivityLogTest, TheRotationActsWhereTheFileLiesAndTheWriterRetriesReopening) {
  ::mkdir(dir_.file("logs").c_str(), 0700);
  clock_.Set(At(2024, 8, 24, 9));
  CActivityLog& log = Writer();
  log.Open("default", dir_.file("logs/server.log"), kLogPeriodDaily);
  log.WriteLine("kept");
  // Moving the folder away leaves the writer's held folder pointing at it under its new name.
  ASSERT_EQ(std::rename(dir_.file("logs").c_str(), dir_.file("away").c_str()), 0);
  // A plain file now stands where the folder was, so opening the log by its path fails.
  dir_.write("logs", "in the way");

  clock_.Set(At(2024, 8, 25, 9));
  // The rotation renames inside the moved folder, then the reopen fails, so this line is lost and
  // the writer stays closed.
  log.WriteLine("lost");
  EXPECT_FALSE(log.IsOpen());
  // The dated file appears in the moved folder: the rename went through the held folder, not the
  // path.
  EXPECT_EQ(Read("away/2024-08-24-server.log"), "2024-08-24 09:00:00 kept\r\n");

  ASSERT_EQ(::unlink(dir_.file("logs").c_str()), 0);
  ASSERT_EQ(std::rename(dir_.file("away").c_str(), dir_.file("logs").c_str()), 0);
  // With the folder back at its path, the retry made before this line opens a new file.
  log.WriteLine("back");
  EXPECT_TRUE(log.IsOpen());
  log.Close();
  EXPECT_EQ(Read("logs/server.log"), "2024-08-25 09:00:00 back\r\n");
  EXPECT_EQ(log.GetPeriodStartForTesting(), At(2024, 8, 25, 9));
}

// The log in a folder a local user may write: he plants the log's name as
// a link to a file of root's, or the next day's rotated name. Neither is
// written through; the failure names the link.
TEST_F(ActivityLogTest, ALinkPlantedAtTheLogOrItsRotatedNameIsNotWrittenThrough) {
  const std::string secret = dir_.write("secret", "root only\n");
  ::mkdir(dir_.file("logs").c_str(), 0777);
  ::chmod(dir_.file("logs").c_str(), 0777);
  // A folder every user may write, holding links at both log names: one to an existing file, one
  // to a file not yet there.
  ASSERT_EQ(::symlink(secret.c_str(), dir_.file("logs/act.log").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.file("made-by-root").c_str(), dir_.file("logs/new.log").c_str()), 0);
  CActivityLog& log = Writer();
  for (const char* name : {"logs/act.log", "logs/new.log"}) {
    std::string failure;
    // Both opens are refused, so the existing target is not written and the missing one is not
    // created.
    EXPECT_FALSE(log.TryOpen("default", dir_.file(name), kLogPeriodDaily, failure)) << name;
    EXPECT_EQ(failure, "the symbolic link " + dir_.file(name) +
                           ", or a folder on the way to it, is owned or writable by a user other than root");
  }
  EXPECT_EQ(Read("secret"), "root only\n");
  EXPECT_FALSE(Exists(dir_.file("made-by-root")));

  ::unlink(dir_.file("logs/act.log").c_str());
  // Now the log's own name is free, but the next rotation's dated name is a planted link.
  ASSERT_EQ(::symlink(secret.c_str(), dir_.file("logs/2024-08-24-act.log").c_str()), 0);
  clock_.Set(At(2024, 8, 24, 9));
  log.Open("default", dir_.file("logs/act.log"), kLogPeriodDaily);
  log.WriteLine("first day");
  clock_.Set(At(2024, 8, 25, 9));
  log.WriteLine("second day");
  log.Close();
  EXPECT_EQ(Read("secret"), "root only\n");
  // The rename does not replace the link, so the first day's lines go to the ".1" name and the
  // link's target is untouched.
  EXPECT_EQ(Read("logs/2024-08-24-act.log.1"), "2024-08-24 09:00:00 first day\r\n");
  EXPECT_EQ(Read("logs/act.log"), "2024-08-25 09:00:00 second day\r\n");
}

TEST_F(ActivityLogTest, AFifoInThePlaceOfTheLogIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(dir_.file("fifo.log").c_str(), 0600), 0);
  // A reader holds it open: a writer would be let in at once.
  const int reader = ::open(dir_.file("fifo.log").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Tried with and without a reader: either way the open must fail at once with the same reason,
  // neither blocking nor writing into the FIFO.
  for (bool withReader : {true, false}) {
    if (!withReader) ::close(reader);
    std::string failure;
    EXPECT_FALSE(Writer().TryOpen("default", dir_.file("fifo.log"), kLogPeriodSingle, failure));
    EXPECT_EQ(failure, "not a regular file") << withReader;
  }
}

TEST(ActivityLogGlobalTest, Lifecycle) {
  EXPECT_EQ(GetActivityLog(), nullptr);
  CreateActivityLog();
  CActivityLog* first = GetActivityLog();
  ASSERT_NE(first, nullptr);
  // A second Create keeps the first instance rather than replacing it.
  CreateActivityLog();
  EXPECT_EQ(GetActivityLog(), first);
  DeleteActivityLog();
  EXPECT_EQ(GetActivityLog(), nullptr);
}

}  // namespace
}  // namespace ZORAD
