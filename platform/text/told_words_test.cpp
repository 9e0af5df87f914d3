/*
 * Checks that Told fills placeholders without rereading values, and leaves unfilled ones as
 * written. Also checks that SetToldWords takes given words and keeps English for empty ones.
 */
#include "platform/text/told_words.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(ToldWords, FillsEachPlaceholderOnceAndTakesGivenWordsOverEnglish) {
  // The REASON value "$(SOCKET)" comes out literally, not replaced by the socket path.
  EXPECT_EQ(Told(ToldWord::kCannotConnect, {{"SOCKET", "/run/z.sock"}, {"REASON", "$(SOCKET)"}}),
            "cannot connect to /run/z.sock: $(SOCKET)")
      << "a value is never read for placeholders";
  EXPECT_EQ(Told(ToldWord::kEngineSaid), "It said:");
  EXPECT_EQ(Told(ToldWord::kRegistrationMissing), "$(PATH) is missing") << "an unfilled placeholder stays";

  ToldWords words;
  words[static_cast<size_t>(ToldWord::kEngineSaid)] = "Er sagte:";
  SetToldWords(words);
  EXPECT_EQ(Told(ToldWord::kEngineSaid), "Er sagte:");
  EXPECT_EQ(Told(ToldWord::kEngineLogSays, {{"LOG", "/l"}}), "Its log /l says:") << "an empty word keeps its English";
  // The current words are process-wide, so English is restored for whatever runs next.
  SetToldWords(EnglishToldWords());
  EXPECT_EQ(Told(ToldWord::kEngineSaid), "It said:");
}

}  // namespace
}  // namespace platform::text
