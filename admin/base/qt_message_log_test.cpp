/*
 * Drives the installed Qt message handler with a fake clock and captured stderr. A thousand
 * repeated warnings are written up to the per-source bound and the rest are counted.
 * TellQtMessageSkips, run after kTellAfterMs, reports them, and CloseQtMessageLog reports a second
 * burst. The helpers count plain occurrences and sum the numbers in skip reports, so that written
 * plus told must equal sent.
 */
#include "admin/base/qt_message_log.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace ZORASRV {
namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t found = 0;
  // Resumes one byte past each hit, so overlapping occurrences are counted too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// The lines told as skipped ("skipped N lines of SOURCE: ..."), summed.
size_t ToldSkips(const std::string& text, const std::string& source) {
  size_t told = 0;
  // "lines?" matches both a report of one line and a report of several.
  const std::regex line("skipped (\\d+) lines? of " + source + ": ");
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) told += std::stoul((*it)[1]);
  return told;
}

TEST(QtMessageLog, AWarningRepeatedWithoutEndIsBoundedAndItsSkipsAreToldWithinAMinuteAndAtTheEnd) {
  platform::log::Tick now = 1000;
  // The lambda reads |now| by reference, so advancing it moves the gate's clock without sleeping.
  InstallQtMessageLog([&now] { return now; });
  testing::internal::CaptureStderr();
  for (int i = 0; i < 1000; ++i) qWarning("QXcbConnection: XCB error: 3 (BadWindow), sequence: %d", i);
  qWarning("QFont: no such family");
  now += platform::log::LineGate::kTellAfterMs;
  TellQtMessageSkips();
  const std::string told = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 300; ++i) qWarning("QXcbConnection: XCB error: 3 (BadWindow), sequence: %d", i);
  CloseQtMessageLog();
  const std::string atEnd = testing::internal::GetCapturedStderr();
  qInstallMessageHandler(nullptr);

  const size_t written = Count(told, "QXcbConnection: XCB error");
  EXPECT_GT(written, 100u);
  EXPECT_LT(written, 16u * 1024 / 60);
  EXPECT_EQ(Count(told, "QFont: no such family\n"), 1u);
  EXPECT_EQ(Count(told, " lines of default QXcbConnection: one source may log 16 KiB at once and 4 KiB a minute\n"),
            1u);
  EXPECT_EQ(written + ToldSkips(told, "default QXcbConnection"), 1000u);
  EXPECT_GT(ToldSkips(atEnd, "default QXcbConnection"), 0u);
  EXPECT_EQ(Count(atEnd, "QXcbConnection: XCB error") + ToldSkips(atEnd, "default QXcbConnection"), 300u);
}

}  // namespace
}  // namespace ZORASRV
