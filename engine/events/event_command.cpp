/*
 * Builds CEventCommand: SplitWords cuts a line into words once, at construction, and the first
 * word becomes the program. Expand later copies the program as it is and runs each parameter
 * through ExpandEventMacros. Because macro values are inserted only after splitting, no value can
 * change how many arguments the program receives.
 */
#include "engine/events/event_command.h"

namespace ZORAD {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

bool IsBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

struct Word {
  std::string text;
  bool unclosed = false;  // ended inside a quote
};

// The words of |line| as the header describes them.
std::vector<Word> SplitWords(std::string_view line) {
  // Each pass of the outer loop skips blanks and then collects one word. The loop returns once
  // only blanks remain, so trailing blanks make no empty word.
  std::vector<Word> words;
  size_t at = 0;
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) return words;
    Word word;
    bool quoted = false;
    // A blank ends a word only outside quotes. Quote characters toggle the flag and are never
    // copied, which is how "x\"y z\"w" becomes the single word "xy zw".
    for (; at < line.size() && (quoted || !IsBlank(line[at])); ++at) {
      if (line[at] == '"') {
        quoted = !quoted;
      } else {
        word.text.push_back(line[at]);
      }
    }
    // A quote still open at the end of the line marks the word. Only the program word is checked
    // for this below, so a parameter may end inside a quote.
    word.unclosed = quoted;
    words.push_back(std::move(word));
  }
}

}  // namespace

CEventCommand::CEventCommand(std::string_view line) {
  std::vector<Word> words = SplitWords(line);
  // A program word of "\"\"" passes this check but leaves program_ empty, so Empty() is true even
  // though parameters were stored.
  if (words.empty() || words.front().unclosed) return;
  program_ = std::move(words.front().text);
  parameters_.reserve(words.size() - 1);
  for (size_t i = 1; i < words.size(); ++i) parameters_.push_back(std::move(words[i].text));
}

platform::process::ProgramRun CEventCommand::Expand(std::span<const EventMacro> macros) const {
  platform::process::ProgramRun run;
  run.program = program_;
  // searchPath is always set; the header says a program named without '/' is looked up in PATH.
  run.searchPath = true;
  run.arguments.reserve(parameters_.size());
  // Only parameters are expanded; program_ is copied as written.
  for (const std::string& parameter : parameters_) run.arguments.push_back(ExpandEventMacros(parameter, macros));
  return run;
}

}  // namespace ZORAD
