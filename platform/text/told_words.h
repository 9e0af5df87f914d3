#pragma once

// The words the platform's layers tell a failure in where a user reads it:
// finding the engine's registration, connecting to its socket, starting it
// as a local server. English here (the engine's own command line, the
// tests); the administration program gives them its language table's
// words at start, since every text a window shows comes from that table.
// Each word may hold placeholders "$(NAME)" that Told fills in; the
// reasons filled in (the system's error texts, a JSON parser's) are the
// system's own words.
//
// Thread safety: SetToldWords runs once, before any other thread tells a
// word; afterwards the words are only read.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace platform::text {

enum class ToldWord : size_t {
  kRegistrationMissing,     // $(PATH)
  kRegistrationUnreadable,  // $(PATH) $(REASON)
  kRegistrationTooDeep,     // $(PATH) $(LEVELS)
  kRegistrationMalformed,   // $(PATH) $(REASON)
  kRegistrationNoProgram,   // $(PATH)
  kEngineNotRegistered,     // $(REASON)
  kNoEngineProgram,
  kCannotStartEngine,       // $(REASON)
  kCannotStartProgram,      // $(PROGRAM)
  kCannotRunProgram,        // $(PROGRAM)
  kEngineEndedAtStart,      // $(PROGRAM)
  kEngineSaid,
  kEngineLogSays,           // $(LOG)
  kEngineLogSaysNothing,    // $(LOG)
  kEngineDidNotAnswer,      // $(SOCKET)
  kEngineRefusedCreate,     // $(CLASS)
  kCannotConnect,           // $(SOCKET) $(REASON)
  kSocketPathTooLong,       // $(SOCKET)
  kCount
};
inline constexpr size_t kToldWordCount = static_cast<size_t>(ToldWord::kCount);

using ToldWords = std::array<std::string, kToldWordCount>;

// The English words.
const ToldWords& EnglishToldWords();
// Replaces the words; an empty one keeps its English.
void SetToldWords(const ToldWords& words);
// |word| with each "$(NAME)" of |fills| replaced by its value, in one pass.
std::string Told(ToldWord word, std::initializer_list<std::pair<std::string_view, std::string_view>> fills = {});

}  // namespace platform::text
