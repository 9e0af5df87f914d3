#pragma once

// The language table: every caption, hint, column title and message of the
// administration program, 598 texts read by index, with the font every form
// uses. Filled once at start-up from lang.xml, on the GUI thread, before any
// form exists; the forms then read these globals directly, by the indices
// that lang_names.h (generated from lang.xml at build time) names.
//
// lang.xml is read by position only; no element name is ever compared. Its
// root element holds, in order: the font name, the font size (decimal), then
// the sections 0 to 22. Child k of a section element is string k of that
// section. Every child node takes one position whatever its kind, comments
// included. Further sections, and children beyond a section's count, are
// read and never used.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admin/base/xml_node_util.h"

namespace ZORASRV {

// One text of the table (UTF-8; the forms convert it for their toolkit).
struct LangEntry {
  std::string text;
};

constexpr size_t kLangEntryCount = 598;
constexpr uint32_t kLangSectionCount = 23;
// Section 22 holds the product's home page address (may be empty: then
// the program offers no home page) and texts added after the first 467.
constexpr size_t kHomepageEntry = 467;

// The table; every entry empty until the load.
extern std::array<LangEntry, kLangEntryCount> LangStr;
// The font of every form: the first child of lang.xml's root, and the second
// read as a decimal number (0 when it is none: the platform's size).
extern std::string LangFontName;
extern uint32_t LangFontSize;
// The font size's text as lang.xml gives it.
extern std::string LangFontSizeText;
// The font sizes (points) the program takes from lang.xml: past the
// largest no window shows its captions whole on a 1024 by 768 screen, and
// below the smallest no caption can be read. 0 (or nothing) is the
// desktop's own size.
constexpr uint32_t kMinLangFontSize = 6;
constexpr uint32_t kMaxLangFontSize = 14;
// Why the font size's text |text| cannot be used, or empty: it must be 0,
// nothing, or whole points from kMinLangFontSize to kMaxLangFontSize,
// written in digits alone (the reader would take "-5" as 4294967291 and
// "abc" as 0 without a word).
std::string LangFontSizeRefusal(std::string_view text);
// The product's home page, opened by the main window and the about dialog:
// entry kHomepageEntry, empty when lang.xml has none.
extern std::string HomepageUrl;

// Where each section's strings go: string k of section s is entry
// first + k, for k below count.
struct LangSectionRange {
  uint32_t first;
  uint32_t count;
};
extern const std::array<LangSectionRange, kLangSectionCount> kLangSectionRanges;

// One section while loading: the texts by position.
using LangSection = std::vector<std::string>;

// Text |index| with each "$(NAME)" placeholder that |fills| names replaced
// by its value, in one pass (a value is never read for placeholders);
// other placeholders stay as they are.
std::string LangFilled(size_t index,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> fills);

// Loads |path| and fills the font and the whole table. A file that is
// missing, unreadable or not well-formed throws Exception("xml file load");
// a root with fewer than two children throws Exception("load config"); the
// table is then left as it was. A missing section or string gives "??".
// |error|, when given, receives where and why the document could not be
// read.
void LoadLanguage(const std::string& path, platform::xml::ParseError* error = nullptr);

// Reads the font and the sections under |root| and fills the table; throws
// Exception("load config") when |root| has fewer than two children (the
// font name is already set when it has exactly one).
void ParseLanguage(const XmlNode& root);

// Puts the text of child k of |element| at position k of |section|.
void ReadLangSection(LangSection& section, const XmlNode& element);

// During a load: the text at |index| of section |section|, or |fallback|
// when that section or position was not read. Outside a load every lookup
// gives |fallback|.
std::string LangText(uint32_t section, uint32_t index, std::string_view fallback);

// Fills the entries of every section, section 0 first.
void LoadLangStrings();
// Fills the entries of one section from its texts, "??" for the missing ones.
void LoadLangSection(uint32_t section);

// The texts the last load did not find, by section, as
// "section 21 (texts 453 to 466), section 22 (text 496)"; empty when it
// found every one. A file that lacks any is as unusable as a malformed one:
// each missing text would show as "??".
std::string MissingLangTexts();

// Gives the platform's layers the table's words for what they tell of the
// engine's registration, socket and start (platform/text/told_words.h):
// every text a window shows comes from the table. Once, after a load that
// found every text.
void GiveTableWordsToPlatform();

// Empties the table and the font again, as before the load.
void ClearLanguageForTesting();

}  // namespace ZORASRV
