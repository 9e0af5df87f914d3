// The argument parsers of the control connection on raw arguments: PORT,
// REST, TYPE, SITE and the masking of secrets. Each accepted value must
// print back to an argument that parses to the same value, and nothing
// outside the documented syntax may be accepted.
//
// Input: byte 0 picks the parser; the rest is the argument.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/session/command_args.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;

namespace {

// Also true for empty text, because find_first_not_of then finds nothing; FuzzRest therefore
// checks emptiness on its own.
bool AllOf(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

void FuzzPort(std::string_view argument) {
  uint32_t address = 0;
  uint16_t port = 0;
  if (!ParsePortArgument(argument, address, port)) return;
  // Checked only after the parser accepted, so a refused argument may hold anything.
  Check(AllOf(argument, "0123456789,"), "PORT took a non-digit", argument);
  uint32_t a2 = 0;
  uint16_t p2 = 0;
  // The round trip goes through FormatPasvAddress, so the address and port must come back equal
  // after being printed and parsed again.
  Check(ParsePortArgument(FormatPasvAddress(address, port), a2, p2) && a2 == address && p2 == port,
        "PORT does not survive its own format", argument);
}

void FuzzRest(std::string_view argument) {
  uint64_t offset = 0;
  if (!ParseRestOffset(argument, offset)) return;
  Check(!argument.empty() && AllOf(argument, "0123456789"), "REST took a non-digit", argument);
  // Leading zeros are dropped before comparing with to_string: "007" must give 7, and "000", which
  // leaves nothing, is compared against "0".
  const size_t first = argument.find_first_not_of('0');
  const std::string_view digits = first == std::string_view::npos ? std::string_view("0") : argument.substr(first);
  Check(std::to_string(offset) == digits, "REST value differs from its digits", argument);
}

void FuzzType(std::string_view argument) {
  const TransferType type = ParseTypeArgument(argument);
  const std::string upper = ToUpperAscii(argument);
  // Upper-casing first means "a" counts as "A" too; values other than the two kinds checked here
  // are not tested.
  if (type == TransferType::kAscii) Check(upper == "A", "TYPE A misread", argument);
  if (type == TransferType::kImage) Check(upper == "I" || upper == "L 8", "TYPE I misread", argument);
}

void FuzzSite(std::string_view argument) {
  std::string newPassword;
  const SiteCommand site = ParseSiteArgument(argument, newPassword);
  if (site == SiteCommand::kPassword) {
    // The masked line keeps the four letters in their original case, so "pswd secret" must come
    // out as "SITE pswd ******".
    Check(ToUpperAscii(argument.substr(0, 4)) == "PSWD", "SITE PSWD misread", argument);
    Check(MaskSecrets("SITE " + std::string(argument)) == "SITE " + std::string(argument.substr(0, 4)) + " ******",
          "SITE PSWD password shown", argument);
  }
  // Runs for every argument reaching this function, whatever the SITE parser decided: nothing
  // after PASS may survive masking.
  Check(MaskSecrets("PASS " + std::string(argument)) == "PASS ******", "PASS argument shown", argument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view argument(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      FuzzPort(argument);
      break;
    case 1:
      FuzzRest(argument);
      break;
    case 2:
      FuzzType(argument);
      break;
    default:
      FuzzSite(argument);
      break;
  }
  // The split into command and argument runs on every input, whichever parser byte 0 picked.
  const CCommandLine parsed = ParseCommandLine(argument);
  Check(parsed.command == ToUpperAscii(parsed.command), "command not upper-cased", parsed.command);
  return 0;
}
