#pragma once

// Numbers as the administration program reads them from what users type and
// from its own files, and the unit conversions of its settings dialogs.
//
// Every reader here parses the way the C library's "%u" does, with one
// fixed answer for overflow: leading blanks (space, tab, CR, LF, VT, FF)
// are skipped, one optional sign follows, then decimal digits up to the
// first non-digit. No digits read as 0. A magnitude above 4294967295 reads
// as 4294967295 whatever its sign; otherwise a minus negates modulo 2^32
// ("-1" is 4294967295). Nothing here ever fails or throws.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ZORASRV {

// The number at the start of |text| by the rules above.
uint32_t ParseUInt32(std::string_view text);
// A 64-bit count or size (bytes, credit): the same blanks, then decimal
// digits up to the first other character, without a sign ("-1" and "+1"
// read as 0); no digits read as 0, and a value beyond 64 bits as the
// largest one.
uint64_t ParseUInt64(std::string_view text);

// A size with an optional unit letter: the number at the start of |text|
// (0 for an empty or blank text, or when no number starts it); then, when
// the text holds "k" or "K" anywhere, shifted left by 10; else with "m" or
// "M" anywhere by 20; else with "g" or "G" anywhere by 30 when the number is
// at most 3 and 4294967295 otherwise. Shifts wrap modulo 2^32, and the
// letters are looked for in that order in the whole text ("2mk" is 2 KiB).
uint32_t ParseSize(std::string_view text);

// "%02u:%02u:%02u" of hours, minutes and seconds of the whole seconds of
// |milliseconds|; hours are not capped ("100:00:00").
std::string FormatElapsed(uint32_t milliseconds);

// An IPv4 address held as in a socket address (first octet in the lowest
// byte) as "a.b.c.d".
std::string IpToText(uint32_t address);

// Unit converters of the settings dialogs. Each parses its text with
// ParseUInt32 and prints plain decimal.
std::string NormalizeIntText(std::string_view text);                   // "007" -> "7"
std::string SecondsToMinutesText(std::string_view text);               // n / 60
std::string BytesToKBText(std::string_view text);                      // n >> 10
std::string BytesToMBText(uint64_t bytes);                             // low 32 bits of bytes >> 20
std::string MinutesToSecondsText(std::string_view text);               // n * 60 modulo 2^32
std::string KBToBytesText(std::string_view text);                      // n << 10 modulo 2^32
uint64_t MBTextToBytes(std::string_view text);                         // n << 20 in 64 bits
// Milliseconds shown as seconds: whole seconds plainly, a remainder as up
// to three decimals without trailing zeros ("60500" -> "60.5"); back: the
// seconds typed, with the decimals after a '.' to the millisecond (further
// digits dropped), times 1000, capped at 4294967295 ("2.5" -> "2500").
std::string MillisecondsToSecondsText(std::string_view text);
std::string SecondsToMillisecondsText(std::string_view text);

// True when |text|, past the blanks the readers skip, begins with a minus
// sign: a negative number, which the readers above would wrap to a huge
// one. The settings dialogs refuse such a number.
bool StartsNegative(std::string_view text);
// True when the number |text| begins with (past the blanks and a sign)
// goes on with a decimal mark, '.' or ',', and a fraction ("2.5", "1,5",
// "2.", ".5"): the readers above would drop the fraction without a word.
// The settings dialogs refuse such a number where a whole one is meant.
bool HasFraction(std::string_view text);

// The word (a language string) for a typed number that is no whole number
// of at least 0: a negative one (kLangNumberCannotNegative), which the
// readers would wrap to a huge one, or one with a fraction
// (kLangNumberMustWholeNumberWithout), which they would cut without a word;
// nullopt for any other text.
std::optional<std::string> WholeNumberRefusal(std::string_view text);

// A number with decimals as a row that takes them shows it: past the
// blanks, digits with one '.' (or ',') and more digits, written with no
// leading zeros, no trailing zeros of the fraction and no bare mark
// ("007.50" -> "7.5", "3." -> "3"); text after the number is dropped, and
// no digits give "0".
std::string NormalizeDecimalText(std::string_view text);

// Comma-separated number lists as scanf reads "%u,%u,..." (|fields|.size()
// numbers): each number may carry leading blanks and a sign; each comma
// must follow its number directly (a blank before a comma stops the scan).
// Fields up to the first mismatch are set; later fields keep their values;
// text after the last number is ignored. Returns the number of fields set.
size_t ScanUIntList(std::string_view text, std::span<uint32_t> fields);
// The same with "%d": signed numbers, clamped to the 32-bit range.
size_t ScanIntList(std::string_view text, std::span<int32_t> fields);

}  // namespace ZORASRV
