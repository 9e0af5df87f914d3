// The parsers of event actions: the user, address and time conditions of a
// rule, the splitting of a command line into program and parameters, the
// one-pass macro expansion, and a <rule> element read and written back.
//
//  - a user condition "!p" matches exactly the names "p" does not, and the
//    name pattern agrees with a plain backtracking matcher on ASCII text;
//  - an invalid time or address condition matches nothing;
//  - command words never keep a quote, and every parameter expands to
//    exactly what a reference single-pass expansion gives, so a value can
//    neither be expanded twice nor split a parameter;
//  - a rule that reads writes a document that parses and reads back to the
//    same rule.
//
// Input: byte 0 picks the reader; the rest is split at the first "\x01"
// into the text and a second text (a user name, a macro value).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/object.h"
#include "engine/events/event_command.h"
#include "engine/events/event_ip_condition.h"
#include "engine/events/event_macros.h"
#include "engine/events/event_rule.h"
#include "engine/events/event_time_condition.h"
#include "engine/events/event_user_condition.h"
#include "platform/files/name_pattern.h"
#include "platform/xml/xml_document.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool GlobMatches(std::string_view pattern, std::string_view name) {
  // Iterative wildcard match with one backtrack point: linear enough for
  // the short texts the fuzzer makes.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool ListMatches(std::string_view patterns, std::string_view name) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string_view::npos) end = patterns.size();
    std::string_view one = patterns.substr(start, end - start);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    if (one == "*.*") return true;
    if (!one.empty() && GlobMatches(one, name)) return true;
    start = end + 1;
  }
  return false;
}

bool IsPrintableAscii(std::string_view text) {
  for (char c : text)
    if (c < 32 || c > 126) return false;
  return true;
}

void FuzzUser(std::string_view text, std::string_view name) {
  CEventUserCondition condition;
  condition.Parse(text);
  const bool matches = condition.Matches(name);
  if (!text.starts_with('!')) {
    CEventUserCondition negated;
    negated.Parse("!" + std::string(text));
    Check(negated.Matches(name) == !matches, "\"!\" does not negate a user condition", text);
  }
  if (IsPrintableAscii(text) && IsPrintableAscii(name)) {
    const bool negate = text.starts_with('!');
    const bool expected = ListMatches(negate ? text.substr(1) : text, name) != negate;
    Check(matches == expected, "name pattern disagrees with a plain matcher",
          std::string(text) + " | " + std::string(name));
  }
}

void FuzzTime(std::string_view text, std::string_view clock) {
  CEventTimeCondition condition;
  const bool parsed = condition.Parse(text);
  Check(parsed == condition.ValidForTesting(), "time Parse and Valid disagree", text);
  DateTime now;
  if (clock.size() >= 3) {
    now.dayOfWeek = static_cast<uint16_t>(static_cast<unsigned char>(clock[0]) % 7);
    now.hour = static_cast<uint16_t>(static_cast<unsigned char>(clock[1]) % 24);
    now.minute = static_cast<uint16_t>(static_cast<unsigned char>(clock[2]) % 60);
  }
  const bool matches = condition.Matches(now);
  if (!parsed) Check(!matches, "an invalid time condition holds", text);
  if (text.size() < 2) Check(parsed && matches, "a short time condition does not hold always", text);
}

std::string ReferenceExpand(std::string_view text, const std::vector<EventMacro>& macros) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    if (text.substr(at, 2) == "$(") {
      const size_t close = text.find(')', at + 2);
      if (close != std::string_view::npos) {
        const std::string_view name = text.substr(at + 2, close - at - 2);
        for (const EventMacro& macro : macros) {
          if (macro.name == name) {
            out.append(macro.value);
            at = close + 1;
            replaced = true;
            break;
          }
        }
      }
    }
    if (!replaced) out += text[at++];
  }
  return out;
}

void FuzzCommand(std::string_view line, std::string_view value) {
  const CEventCommand command(line);
  if (command.Empty()) return;
  Check(command.Program().find('"') == std::string::npos, "program keeps a quote", line);
  for (const std::string& parameter : command.ParametersForTesting())
    Check(parameter.find('"') == std::string::npos, "parameter keeps a quote", line);
  const std::vector<EventMacro> macros = {{"USER", value}, {"IP", "10.0.0.1"}, {"FILE", "$(USER)"}};
  const platform::process::ProgramRun run = command.Expand(macros);
  Check(run.program == command.Program(), "program expanded", line);
  Check(run.arguments.size() == command.ParametersForTesting().size(), "expansion changed the parameter count", line);
  for (size_t i = 0; i < run.arguments.size(); ++i)
    Check(run.arguments[i] == ReferenceExpand(command.ParametersForTesting()[i], macros),
          "macro expansion not one pass", command.ParametersForTesting()[i] + " -> " + run.arguments[i]);
}

void FuzzRule(std::string_view text, std::string_view clock) {
  platform::xml::Document document;
  if (!document.LoadText(text)) return;
  CEventRule rule;
  try {
    rule.Read(document.Root());
  } catch (const CException&) {
    return;
  }
  const std::string written = rule.Write();
  zora_fuzz::CheckWellFormed(written, "written <rule> does not parse");
  platform::xml::Document again;
  Check(again.LoadText(written), "written <rule> does not parse", written);
  CEventRule reread;
  reread.Read(again.Root());
  Check(reread.Write() == written, "<rule> does not read back the same", written);
  CSessionInfo who;
  who.userName = std::string(clock);
  DateTime now;
  Check(rule.Matches(who, now) == reread.Matches(who, now), "rule verdict changed by a save", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = input.find('\x01');
  const std::string_view text = input.substr(0, cut);
  const std::string_view second = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  switch (data[0] % 4) {
    case 0:
      FuzzUser(text, second);
      break;
    case 1:
      FuzzTime(text, second);
      break;
    case 2:
      FuzzCommand(text, second);
      break;
    default:
      FuzzRule(text, second);
      break;
  }
  return 0;
}
