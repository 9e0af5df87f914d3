#pragma once

// appexception.log: the administration program's record of the exceptions
// it caught and of its crashes, in its home folder. The file is only ever
// appended to. Each record is one line: the local time as
// "yyyy-mm-dd hh:nn:ss ", the message unchanged, then CR LF.

#include <exception>
#include <string>

namespace ZORASRV {

// Appends the line for |error| (its what() text). Never throws and reports
// nothing: when the file cannot be written, the line is lost.
void LogException(const std::exception& error) noexcept;

// The path of the log: HomePath("appexception.log").
std::string ExceptionLogPath();

}  // namespace ZORASRV
