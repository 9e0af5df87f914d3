#include "platform/ipc/long_json_strings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <regex>
#include <string>

namespace platform::ipc {
namespace {

using nlohmann::json;

// What the library makes of a string whose characters are |body|: its
// value, or nullopt when it refuses it.
std::optional<std::string> LibraryDecodes(const std::string& body) {
  const json value = json::parse("\"" + body + "\"", nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::string> Decoded(const std::string& body) {
  std::string out;
  if (!DecodeJsonString(body, out)) return std::nullopt;
  return out;
}

TEST(LongJsonStringsTest, StringsDecodeAndAreRefusedAsTheLibraryDoesIt) {
  const std::string bodies[] = {
      "",
      "plain <user name=&quot;x&quot;>\\r\\n",
      "\\\" \\\\ \\/ \\b \\f \\n \\r \\t",
      "\\u0000\\u001f\\u00e9\\u20AC\\uFFFF",
      "\\ud83d\\ude00 and \\uD800\\uDC00",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf \xf4\x8f\xbf\xbf",
      "\\ud83d",
      "\\ud83d\\u0041",
      "\\ude00",
      "\\u12",
      "\\u12g4",
      "\\x",
      "\\",
      "tab\there",
      std::string("nul\0here", 8),
      "\x7f del is allowed",
      "\xc0\xaf",
      "\xc2",
      "\xe0\x80\x80",
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "\xf8\x88\x80\x80\x80",
      "\xff",
      "\x80",
  };
  for (const std::string& body : bodies) EXPECT_EQ(Decoded(body), LibraryDecodes(body)) << body;

  // And on random mixtures of what strings hold, escapes and bytes alike.
  std::mt19937 random(7);
  const std::regex kByteEscape(R"(\\u[dD][cC][89a-fA-F])");
  const std::string pieces[] = {"a", "\"", "\\", "\\\"", "\\n", "\\u00", "\\ud8", "\\udc", "00", "41", "\xc3",
                                "\xa9", "\xe2", "\x82", "\xf0", "\x9f", "\x01", " ", "u", "D", "\\u", "\xed"};
  for (int round = 0; round < 20000; ++round) {
    std::string body;
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) body += pieces[random() % std::size(pieces)];
    // A bare quote ends the string early: the library reads the rest as
    // what follows it.
    if (body.find('"') != std::string::npos && LibraryDecodes(body)) continue;
    // A lone \udc80 to \udcff is a byte here, which the library refuses
    // (the test below).
    if (std::regex_search(body, kByteEscape)) continue;
    EXPECT_EQ(Decoded(body), LibraryDecodes(body)) << body;
  }
}

TEST(LongJsonStringsTest, OnlyTheLongStringsAreTakenAndTheirPlacesKept) {
  const std::string big(40, 'x');
  const std::string text = "{\"id\":1,\"" + big + "\":[\"short\",\"" + big + "\\n\"],\"e\\\"sc\":\"" + big + "\"}";
  const std::optional<LongJsonStrings> taken = TakeJsonStringsApart(text, 40);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->rest, "{\"id\":1,\"\":[\"short\",\"\"],\"e\\\"sc\":\"\"}");
  ASSERT_EQ(taken->strings.size(), 3u);
  EXPECT_EQ(taken->strings[0], (std::pair<size_t, std::string>{1, big}));
  EXPECT_EQ(taken->strings[1], (std::pair<size_t, std::string>{3, big + "\n"}));
  EXPECT_EQ(taken->strings[2], (std::pair<size_t, std::string>{5, big}));

  EXPECT_FALSE(TakeJsonStringsApart("{\"a\":\"short\"}", 40));
  EXPECT_FALSE(TakeJsonStringsApart("{\"a\":\"" + big + "\x01\"}", 40));
  EXPECT_FALSE(TakeJsonStringsApart("{\"a\":\"" + big, 40));
}

// The bytes the wire carries as lone surrogates (wire_text.h).
TEST(LongJsonStringsTest, LoneSurrogatesOfBytesDecodeToTheirBytes) {
  EXPECT_EQ(Decoded("inv\\udcff.txt"), "inv\xff.txt");
  EXPECT_EQ(Decoded("\\udc80\\uDCfe\\u00e9"), "\x80\xfe\xc3\xa9");
  EXPECT_EQ(Decoded("\\ud83d\\udc80"), "\xf0\x9f\x92\x80");  // a pair stays a character
  EXPECT_EQ(Decoded("\\\\udcff"), "\\udcff");                // an escaped backslash
  for (const char* refused : {"\\udc7f", "\\udd00", "\\ud83d", "\\udcf"})
    EXPECT_EQ(Decoded(refused), std::nullopt) << refused;

  // A short string that carries a byte is taken too; the others are not.
  const std::optional<LongJsonStrings> taken =
      TakeJsonStringsApart(R"({"a":"\ud83d\udc80","b":["\\udcff","inv\udcff.txt"]})", 40);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->rest, R"({"a":"\ud83d\udc80","b":["\\udcff",""]})");
  ASSERT_EQ(taken->strings.size(), 1u);
  EXPECT_EQ(taken->strings[0], (std::pair<size_t, std::string>{4, "inv\xff.txt"}));
}

}  // namespace
}  // namespace platform::ipc
