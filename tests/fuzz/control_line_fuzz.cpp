// The control connection's input path without a socket: bytes cut into
// lines by CLineAssembler (fed whole and in fuzzer-chosen pieces, which must
// give the same lines), each line split into command and argument, the
// refusal of forbidden argument bytes, the argument parsers the commands
// use, the masking of secrets for logs, and the decisions of the secure
// commands for every server type and SSL state.
//
// Input: byte 0 picks the line limit, byte 1 the piece size, byte 2 the
// server type and SSL state; the rest is the client's byte stream.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config/server_settings.h"
#include "engine/protocol/line_assembler.h"
#include "engine/protocol/secure_commands.h"
#include "engine/session/command_args.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;

namespace {

struct Taken {
  std::vector<std::string> lines;
  bool tooLong = false;
};

Taken Assemble(std::string_view stream, size_t limit, size_t piece) {
  CLineAssembler assembler(limit);
  Taken taken;
  std::string line;
  size_t at = 0;
  do {
    const size_t count = std::min(piece, stream.size() - at);
    assembler.Feed(stream.substr(at, count));
    at += count;
    for (;;) {
      const CLineAssembler::Result result = assembler.TakeLine(line);
      if (result == CLineAssembler::Result::kNeedMore) break;
      if (result == CLineAssembler::Result::kTooLong) {
        taken.tooLong = true;
        return taken;
      }
      taken.lines.push_back(line);
    }
  } while (at < stream.size());
  return taken;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

void CheckPort(std::string_view argument) {
  uint32_t address = 0;
  uint16_t port = 0;
  if (!ParsePortArgument(argument, address, port)) return;
  const std::string again = FormatPasvAddress(address, port);
  uint32_t address2 = 0;
  uint16_t port2 = 0;
  Check(ParsePortArgument(again, address2, port2) && address2 == address && port2 == port,
        "PORT argument does not survive its own format", again);
  // Every field the connection takes holds digits and commas only.
  Check(argument.find_first_not_of("0123456789,") == std::string_view::npos, "PORT took a non-digit", argument);
}

void CheckRest(std::string_view argument) {
  uint64_t offset = 0;
  if (!ParseRestOffset(argument, offset)) return;
  Check(argument.find_first_not_of("0123456789") == std::string_view::npos, "REST took a non-digit", argument);
  // Leading zeros aside, the value prints back as the argument.
  const size_t first = argument.find_first_not_of('0');
  const std::string_view digits = first == std::string_view::npos ? std::string_view("0") : argument.substr(first);
  Check(std::to_string(offset) == digits, "REST value differs from its digits", argument);
}

// What runs as PASS or SITE PSWD is masked, and so is a line whose words
// are separated by a tab or another control byte (not run, but carrying the
// password all the same): masking never shows more of a line than its first
// words.
void CheckSecret(const std::string& line, const std::string& command, const std::string& argument) {
  const std::string masked = MaskSecrets(command + " " + argument);
  if (command == "PASS") Check(masked == "PASS ******", "PASS argument shown", argument);
  std::string newPassword;
  if (command == "SITE" && ParseSiteArgument(argument, newPassword) == SiteCommand::kPassword)
    Check(masked == "SITE " + argument.substr(0, 4) + " ******", "SITE PSWD password shown", masked);
  const std::string raw = MaskSecrets(line);
  if (raw != line) {
    Check(raw.size() >= 7 && raw.compare(raw.size() - 7, 7, " ******") == 0, "a mask that does not end the line", raw);
    Check(line.compare(0, raw.size() - 7, raw, 0, raw.size() - 7) == 0, "masking changed the words before it", raw);
  }
}

void CheckSecure(const std::string& command, const std::string& argument, ServerType type, SslState sslState) {
  if (!IsSecureCommandForTesting(command)) return;
  const SecureCommandOutcome outcome = DecideSecureCommand(command, argument, type, sslState);
  const std::string& reply = outcome.reply;
  Check(reply.size() >= 4 && reply[3] == ' ' && reply[0] >= '1' && reply[0] <= '5' &&
            std::isdigit(static_cast<unsigned char>(reply[1])) && std::isdigit(static_cast<unsigned char>(reply[2])),
        "secure command reply without a code", reply);
  Check(!HasLineBreak(reply), "secure command reply holds a line break", reply);
  const bool secured = sslState == SslState::kSecured;
  if (outcome.effect == SecureCommandOutcome::Effect::kStartSsl)
    Check(type == ServerType::kExplicitSsl && !secured && command == "AUTH", "SSL started where it may not");
  if (outcome.effect == SecureCommandOutcome::Effect::kProtectPrivate ||
      outcome.effect == SecureCommandOutcome::Effect::kProtectClear)
    Check(type != ServerType::kRegular && secured && command == "PROT", "protection changed where it may not");
  if (type == ServerType::kRegular) Check(reply.compare(0, 4, "500 ") == 0, "secure command served on a plain server");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t limit = 3 + static_cast<size_t>(data[0]) * 32;
  const size_t piece = 1 + data[1] % 64;
  const ServerType type = static_cast<ServerType>(data[2] % 3);
  const SslState sslState = static_cast<SslState>((data[2] >> 2) % 4);
  const std::string_view stream(reinterpret_cast<const char*>(data + 3), size - 3);

  const Taken whole = Assemble(stream, limit, stream.size() + 1);
  const Taken pieces = Assemble(stream, limit, piece);
  Check(whole.lines == pieces.lines && whole.tooLong == pieces.tooLong, "lines depend on how the bytes arrived");

  for (const std::string& line : whole.lines) {
    Check(line.size() + 2 <= limit, "line longer than the limit", line);
    Check(line.find("\r\n") == std::string::npos, "line holds CR LF", line);
    Check(!line.empty() && static_cast<unsigned char>(line[0]) > 32 && static_cast<unsigned char>(line[0]) < 128,
          "line begins with noise", line);

    const CCommandLine parsed = ParseCommandLine(line);
    Check(parsed.command == ToUpperAscii(parsed.command), "command not upper-cased", parsed.command);
    Check(parsed.command.find(' ') == std::string::npos, "command holds a blank", parsed.command);
    Check(parsed.argument.empty() || parsed.argument[0] != ' ', "argument begins with a blank", parsed.argument);
    Check(parsed.command.size() + parsed.argument.size() <= line.size(), "parsed parts outgrow the line");
    if (HasForbiddenArgumentBytes(parsed.argument)) continue;  // refused with 501 before any command runs

    CheckSecret(line, parsed.command, parsed.argument);
    CheckSecure(parsed.command, parsed.argument, type, sslState);
    if (parsed.command == "PORT") CheckPort(parsed.argument);
    if (parsed.command == "REST") CheckRest(parsed.argument);
    if (parsed.command == "TYPE") {
      const TransferType t = ParseTypeArgument(parsed.argument);
      Check(t == TransferType::kUnsupported || parsed.argument.size() <= 3, "odd TYPE accepted", parsed.argument);
    }
  }
  return 0;
}
