#pragma once

// The error-log line of an exception that a connection's handler caught and
// let go no further: "Exception: kind.place.code.1", kind and place in
// decimal, code in hexadecimal, and 1 for "the object that caught it is still
// whole" (always so here: shared ownership keeps it alive while its handlers
// run). The data connection adds its transfer's result as a fifth field.
// Places are the caller's own numbers (the handler that caught it).

#include <cstdint>

namespace ZORAD {

namespace ExceptionKind {
inline constexpr unsigned kLanguage = 1;  // anything else that was thrown
inline constexpr unsigned kResult = 2;    // the engine's CException
inline constexpr unsigned kOutOfMemory = 4;
inline constexpr unsigned kSystem = 5;  // a system_error; its code's low 16 bits
}  // namespace ExceptionKind

// The code a language exception is logged under, whatever was thrown.
// 0xE06D7363 ("\xE0msc") is the number C++ runtimes elsewhere raise such
// exceptions under; the engine's error log has always shown it for one, and
// whoever reads or scans that log knows it by it.
inline constexpr uint32_t kLanguageExceptionCode = 0xE06D7363;

// The line, written to the engine's error log, made without allocating:
// an exception caught because memory ran out is told without asking for
// more.
void LogCaughtException(unsigned kind, unsigned place, uint32_t code) noexcept;
// The same with the transfer's |result| as a fifth field.
void LogCaughtException(unsigned kind, unsigned place, uint32_t code, unsigned result) noexcept;

}  // namespace ZORAD
