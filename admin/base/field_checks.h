#pragma once

// What a field that takes a number, a port or an address holds: every
// dialog, sheet, page and editor of the program checks what is typed in
// such a field with these, so that a typo is refused with a word and never
// becomes another value (letters that would read as 0, which means "no
// limit"; a number above the field's largest, which would be cut to it; an
// address that would read as another one).
//
// Each check tidies |text| in place when it holds it: blanks and control
// characters at both ends dropped, a number written plainly ("007" is "7",
// an empty number "0"). Otherwise it answers the word that refuses it (a
// language text) and leaves |text| as it was typed.

#include <cstdint>
#include <optional>
#include <string>

namespace ZORASRV {

// Digits only, at most |maximum|: a negative number
// (kLangNumberCannotNegative), a fraction (kLangNumberMustWholeNumberWithout),
// any other character (kLangNumberWrittenWithDigitsOnly) and a number above
// |maximum| (kLangNumberCanAtMostMax, naming it) are refused.
std::optional<std::string> CheckWholeNumber(std::string& text, uint64_t maximum);

// Digits with at most one decimal mark ('.' or ',') and more digits, the
// whole part at most |maximum|; written without leading zeros, trailing
// zeros of the fraction or a bare mark ("007.50" is "7.5"). Refused as
// CheckWholeNumber refuses, fractions aside.
std::optional<std::string> CheckDecimalNumber(std::string& text, uint64_t maximum);

// The word refusing a number above |maximum| (kLangNumberCanAtMostMax), for a
// field that checks its own largest value.
std::string NumberAboveRefusal(const std::string& maximum);

// A port: digits from 1 to 65535. An empty field is refused with
// kLangEnterPortNumber, anything else with kLangPortNumberFrom165535.
std::optional<std::string> CheckPort(std::string& text);

// An IPv4 address written as the engine reads it alike everywhere:
// "a.b.c.d" (platform/text/ipv4_pattern.h, ParseDottedQuad); anything
// else ("127", which would read as 0.0.0.127; "127.0.0.300") is refused
// with kLangAddressNotValidIpv4Address.
std::optional<std::string> CheckIpv4Address(std::string& text);

// The address announced to clients in passive replies: an address as
// CheckIpv4Address takes it (digits and dots are refused as an address),
// or a host name the engine can look up (platform/text/host_name.h);
// anything else ("host name.example", markup) is refused with
// kLangGiveIpv4AddressFourNumbers: the engine would announce its own
// address instead.
std::optional<std::string> CheckAnnouncedHost(std::string& text);

}  // namespace ZORASRV
