#pragma once

// appexception.log: the administration program's record of the exceptions
// it caught and of its crashes, in its home folder. The file is only ever
// appended to. Each record is one line: the local time as
// "yyyy-mm-dd hh:nn:ss ", the message unchanged, then CR LF.
//
// What may be written is bounded (platform/log/gated_log.h), so that a
// fault that repeats (a step of a timer failing every second, an engine
// whose every event throws) does not fill the disk: each source (the tag
// before the message's first ':', "E_GT_USS") 16 KiB at once and 4 KiB a
// minute, the whole log 256 KiB at once and 64 KiB a minute. Skipped lines
// are counted and told in one line ("skipped 52 lines of E_GT_USS: one
// source may log 16 KiB at once and 4 KiB a minute"): before the source's
// next line, within a minute by TellExceptionLogSkips (which the window
// runs every second), when the program ends (CloseExceptionLog), and at a
// crash by the crash handler (UntoldExceptionLines).

#include <exception>
#include <functional>
#include <string>

#include "platform/log/gated_log.h"

namespace ZORASRV {

// Appends the line for |error| (its what() text) as far as the bounds
// allow. Never throws and reports nothing: when the file cannot be
// written, the line is lost.
void LogException(const std::exception& error) noexcept;
// The skips that have waited long enough, told.
void TellExceptionLogSkips() noexcept;
// Every skip not told yet, told: the program ends.
void CloseExceptionLog() noexcept;
// The lines skipped and not told yet; safe in a signal handler.
uint64_t UntoldExceptionLines() noexcept;

// The path of the log: HomePath("appexception.log").
std::string ExceptionLogPath();

// The bounds start afresh, timed by |clock|.
void SetExceptionLogClockForTesting(platform::log::GatedLog::Clock clock);

}  // namespace ZORASRV
