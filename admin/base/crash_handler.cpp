#include "admin/base/crash_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "admin/base/app_folders.h"
#include "admin/base/exception_log.h"
#include "admin/base/own_file.h"

namespace ZORASRV {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Fixed before the handler can run; read only by the handler.
char g_logPath[4096];
long g_utcOffsetSeconds = 0;

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// A fixed-size line built without the C library's formatting functions,
// none of which may be called from a signal handler.
struct LineBuffer {
  char text[256];
  size_t length = 0;

  void Append(const char* s) {
    while (*s && length < sizeof text) text[length++] = *s++;
  }
  void AppendDigits(int64_t value, int width) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && count < 20);
    while (count < width && count < 20) digits[count++] = '0';
    while (count > 0 && length < sizeof text) text[length++] = digits[--count];
  }
};

// Calendar date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

void AppendStamp(LineBuffer& line) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t local = static_cast<int64_t>(now.tv_sec) + g_utcOffsetSeconds;
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t secondOfDay = local - days * 86400;
  int64_t year;
  int month, day;
  CivilFromDays(days, year, month, day);
  line.AppendDigits(year, 4);
  line.Append("-");
  line.AppendDigits(month, 2);
  line.Append("-");
  line.AppendDigits(day, 2);
  line.Append(" ");
  line.AppendDigits(secondOfDay / 3600, 2);
  line.Append(":");
  line.AppendDigits(secondOfDay / 60 % 60, 2);
  line.Append(":");
  line.AppendDigits(secondOfDay % 60, 2);
  line.Append(" ");
}

void OnCrashSignal(int signal) {
  LineBuffer line;
  // What the log's bounds skipped and nobody has been told yet goes with
  // the program: its count comes before the last word.
  const uint64_t untold = UntoldExceptionLines();
  if (untold != 0) {
    AppendStamp(line);
    line.Append("skipped ");
    line.AppendDigits(static_cast<int64_t>(untold), 1);
    line.Append(untold == 1 ? " line" : " lines");
    line.Append(" not told before the crash\r\n");
  }
  AppendStamp(line);
  line.Append("UnhandledException: ");
  line.Append(SignalName(signal));
  line.Append("\r\n");
  int fd = OpenOwnFileForAppend(g_logPath);
  if (fd >= 0) {
    ssize_t written = write(fd, line.text, line.length);
    (void)written;
    close(fd);
  }
  // The handler was installed with SA_RESETHAND: the signal raised again is
  // delivered with its default action once this handler returns.
  raise(signal);
}

}  // namespace

void InstallCrashHandler() {
  EnsureHomeFolder();
  std::string path = ExceptionLogPath();
  if (path.size() >= sizeof g_logPath) path.clear();  // nowhere to write: the line is lost
  std::memcpy(g_logPath, path.c_str(), path.size() + 1);

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  g_utcOffsetSeconds = local.tm_gmtoff;

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnCrashSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kCrashSignals) sigaction(signal, &action, nullptr);
}

}  // namespace ZORASRV
