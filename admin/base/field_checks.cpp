/*
 * Checks and normalizes text typed into number, port, address and host fields. Every Check
 * function first trims blanks. When the text fails, it returns a refusal from LangStr; otherwise
 * it rewrites text in place in a normal form and returns nullopt. So text changes only when it is
 * accepted. Limits are compared as strings of digits, so no input can overflow a number.
 */
#include "admin/base/field_checks.h"

#include <string_view>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/number_text.h"
#include "admin/base/text_util.h"
#include "platform/text/host_name.h"
#include "platform/text/ipv4_pattern.h"

namespace ZORASRV {
namespace {

std::string_view Trimmed(std::string_view text) {
  // Every byte up to the space counts as blank, control characters included; the unsigned cast
  // keeps bytes of 0x80 and above.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) { return text.find_first_not_of("0123456789") == std::string_view::npos; }

std::string_view WithoutLeadingZeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// |digits| (no leading zeros) above |maximum|, compared without reading
// them into a number that could overflow.
bool Above(std::string_view digits, uint64_t maximum) {
  const std::string most = std::to_string(maximum);
  // A longer digit string is larger. At equal length, digit strings compare as their numbers do.
  // For 65535, "100000" has six digits and is above; "65536" is above by comparison and "65535" is
  // not.
  if (digits.size() != most.size()) return digits.size() > most.size();
  return digits > most;
}

// The whole part of a number: its digits, or the refusal of what is there.
std::optional<std::string> DigitsRefusal(std::string_view number, uint64_t maximum) {
  // An empty string passes AllDigits and is never above a maximum, so an empty whole part is let
  // through.
  if (!AllDigits(number)) return LangStr[kLangNumberWrittenWithDigitsOnly].text;
  if (Above(WithoutLeadingZeros(number), maximum)) return NumberAboveRefusal(std::to_string(maximum));
  return std::nullopt;
}

}  // namespace

std::string NumberAboveRefusal(const std::string& maximum) {
  std::string word = LangStr[kLangNumberCanAtMostMax].text;
  ReplaceAll(word, "$(MAX)", maximum);
  return word;
}

std::optional<std::string> CheckWholeNumber(std::string& text, uint64_t maximum) {
  const std::string_view number = Trimmed(text);
  if (std::optional<std::string> refusal = WholeNumberRefusal(number)) return refusal;
  if (std::optional<std::string> refusal = DigitsRefusal(number, maximum)) return refusal;
  // An empty field becomes "0"; otherwise leading zeros go, so " 0042 " becomes "42".
  text = number.empty() ? std::string("0") : std::string(WithoutLeadingZeros(number));
  return std::nullopt;
}

std::optional<std::string> CheckDecimalNumber(std::string& text, uint64_t maximum) {
  const std::string_view number = Trimmed(text);
  if (StartsNegative(number)) return LangStr[kLangNumberCannotNegative].text;
  // The first '.' or ',' splits the number. Any later mark lands in the fraction and fails
  // AllDigits: in "1.2.3" the fraction is "2.3". ".5" has an empty whole part and is accepted.
  const size_t mark = number.find_first_of(".,");
  const std::string_view whole = number.substr(0, mark);
  const std::string_view fraction = mark == std::string_view::npos ? std::string_view() : number.substr(mark + 1);
  if (!AllDigits(fraction)) return LangStr[kLangNumberWrittenWithDigitsOnly].text;
  if (std::optional<std::string> refusal = DigitsRefusal(whole, maximum)) return refusal;
  text = NormalizeDecimalText(number);
  return std::nullopt;
}

std::optional<std::string> CheckPort(std::string& text) {
  const std::string_view port = Trimmed(text);
  if (port.empty()) return LangStr[kLangEnterPortNumber].text;
  // "0", "000" and anything above 65535 get the range refusal; "08080" is accepted and stored as
  // "8080".
  if (!AllDigits(port) || Above(WithoutLeadingZeros(port), 65535) || WithoutLeadingZeros(port) == "0")
    return LangStr[kLangPortNumberFrom165535].text;
  text = std::string(WithoutLeadingZeros(port));
  return std::nullopt;
}

std::optional<std::string> CheckIpv4Address(std::string& text) {
  const std::string_view address = Trimmed(text);
  if (!platform::text::ParseDottedQuad(address)) return LangStr[kLangAddressNotValidIpv4Address].text;
  // Only the trimmed text is stored; the address is not rewritten.
  text = std::string(address);
  return std::nullopt;
}

std::optional<std::string> CheckAnnouncedHost(std::string& text) {
  const std::string_view host = Trimmed(text);
  // Digits and dots only: an address, refused as one when it is none.
  if (host.find_first_not_of("0123456789.") == std::string_view::npos) return CheckIpv4Address(text);
  if (!platform::text::IsHostName(host)) return LangStr[kLangGiveIpv4AddressFourNumbers].text;
  text = std::string(host);
  return std::nullopt;
}

}  // namespace ZORASRV
