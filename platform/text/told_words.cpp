/*
 * Keeps the failure words in two tables. The English one is built once; the current one starts as
 * English and SetToldWords rewrites it slot by slot. Told copies one current word, substituting
 * placeholders, reading the table on each call, so words set earlier apply to every later call.
 */
#include "platform/text/told_words.h"

namespace platform::text {
namespace {

ToldWords MakeEnglish() {
  ToldWords words;
  // Each word's slot is its enumerator's index; a word not set here stays an empty string.
  auto set = [&](ToldWord word, const char* text) { words[static_cast<size_t>(word)] = text; };
  set(ToldWord::kRegistrationMissing, "$(PATH) is missing");
  set(ToldWord::kRegistrationUnreadable, "$(PATH) cannot be read: $(REASON)");
  set(ToldWord::kRegistrationTooDeep, "$(PATH) is malformed: nested deeper than $(LEVELS) levels");
  set(ToldWord::kRegistrationMalformed, "$(PATH) is malformed: $(REASON)");
  set(ToldWord::kRegistrationNoProgram,
      "$(PATH) is malformed: it names no engine program (no text \"Program\" in a JSON object)");
  set(ToldWord::kEngineNotRegistered, "no engine is registered ($(REASON))");
  set(ToldWord::kNoEngineProgram, "the registration names no engine program");
  set(ToldWord::kCannotStartEngine, "cannot start the engine: $(REASON)");
  set(ToldWord::kCannotStartProgram, "cannot start the engine program $(PROGRAM)");
  set(ToldWord::kCannotRunProgram, "the engine program $(PROGRAM) cannot be run");
  set(ToldWord::kEngineEndedAtStart, "The engine $(PROGRAM) ended at its start.");
  set(ToldWord::kEngineSaid, "It said:");
  set(ToldWord::kEngineLogSays, "Its log $(LOG) says:");
  set(ToldWord::kEngineLogSaysNothing, "Its log $(LOG) says nothing more.");
  set(ToldWord::kEngineDidNotAnswer, "the engine did not answer on $(SOCKET)");
  set(ToldWord::kEngineRefusedCreate, "the engine refused to create $(CLASS)");
  set(ToldWord::kCannotConnect, "cannot connect to $(SOCKET): $(REASON)");
  set(ToldWord::kSocketPathTooLong, "socket path too long: $(SOCKET)");
  return words;
}

ToldWords& Current() {
  // Built from English on first use, so Told works before any SetToldWords call.
  static ToldWords words = MakeEnglish();
  return words;
}

}  // namespace

const ToldWords& EnglishToldWords() {
  static const ToldWords english = MakeEnglish();
  return english;
}

void SetToldWords(const ToldWords& words) {
  const ToldWords& english = EnglishToldWords();
  // Every slot is rewritten, so a later call replaces an earlier one completely; passing
  // EnglishToldWords() restores English.
  for (size_t i = 0; i < kToldWordCount; ++i) Current()[i] = words[i].empty() ? english[i] : words[i];
}

std::string Told(ToldWord word, std::initializer_list<std::pair<std::string_view, std::string_view>> fills) {
  const std::string& text = Current()[static_cast<size_t>(word)];
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    bool filled = false;
    // Placeholders are looked for only in the word, never in an inserted value, since the position
    // moves past each placeholder once its value is appended.
    if (text.compare(at, 2, "$(") == 0) {
      for (const auto& [name, value] : fills) {
        // The name must be followed directly by ")", so "$(PATHX)" is not PATH. The first
        // comparison matches only when the whole name fits, so the second never starts past the
        // end.
        if (text.compare(at + 2, name.size(), name) == 0 && text.compare(at + 2 + name.size(), 1, ")") == 0) {
          out += value;
          // Skips "$(", the name and ")": "$(LOG)" advances 6.
          at += name.size() + 3;
          filled = true;
          break;
        }
      }
    }
    // An unmatched "$(" is copied a character at a time, so an unfilled placeholder stays as
    // written.
    if (!filled) out += text[at++];
  }
  return out;
}

}  // namespace platform::text
