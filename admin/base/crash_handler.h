#pragma once

// The last word of a crashing administration program: for SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT (an uncaught C++ exception ends in SIGABRT) one
// line "yyyy-mm-dd hh:nn:ss UnhandledException: SIGSEGV" and CR LF is
// appended to appexception.log, after a line "... skipped N lines not told
// before the crash" when the log's bounds skipped lines nobody was told of
// yet (exception_log.h); then the signal takes its default action, so the
// process still ends (and dumps core) as it would have.
//
// The handler only calls async-signal-safe functions: the log path and the
// offset of local time from UTC are fixed when the handler is installed, and
// the lines are formatted by hand and written with one write(2). A change of
// daylight-saving time after installation is not seen.

namespace ZORASRV {

// Installs the handler (again after SetHomeFolder, to pick up the new
// folder). Creates the home folder when missing, so that the handler has
// somewhere to write.
void InstallCrashHandler();

}  // namespace ZORASRV
