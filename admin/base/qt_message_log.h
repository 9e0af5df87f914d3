#pragma once

// The program's messages on its standard error (the journal or the
// session's log of a desktop program): Qt's warnings and errors, which a
// display, a font or a peer may make it repeat without end. Installed once
// the application object exists; each message goes to stderr as Qt's own
// handler writes it, as far as the bounds allow (platform/log/gated_log.h):
// each source (the message's category and its text before the first ':')
// 16 KiB at once and 4 KiB a minute, all of them 256 KiB at once and 64 KiB
// a minute. Fatal messages are kept lines. Skipped messages are counted and
// told in one line ("skipped 40 lines of default QPainter: one source may
// log ..."): before the source's next message, within a minute
// by TellQtMessageSkips (which the window runs every second), and when the
// program ends (CloseQtMessageLog).

#include "platform/log/gated_log.h"

namespace ZORASRV {

// |clock| times the bounds.
void InstallQtMessageLog(platform::log::GatedLog::Clock clock = platform::log::SteadyMilliseconds);
// The skips that have waited long enough, told.
void TellQtMessageSkips() noexcept;
// Every skip not told yet, told: the program ends.
void CloseQtMessageLog() noexcept;

}  // namespace ZORASRV
