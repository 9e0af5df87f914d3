#include "admin/base/lang_table.h"

#include <algorithm>
#include <iterator>

#include "admin/base/exception.h"
#include "admin/base/lang_names.h"
#include "admin/base/xml_file.h"
#include "platform/text/told_words.h"

namespace ZORASRV {

std::array<LangEntry, kLangEntryCount> LangStr;
std::string LangFontName;
uint32_t LangFontSize = 0;
std::string LangFontSizeText;
std::string HomepageUrl;

// Each range starts where the one before ends: 0+28=28, 28+3=31, and so on up to 467+131=598,
// kLangEntryCount; section 22 starts at kHomepageEntry.
const std::array<LangSectionRange, kLangSectionCount> kLangSectionRanges = {{
    {0, 28},   {28, 3},   {31, 58},  {89, 86},  {175, 4},  {179, 11}, {190, 6},  {196, 16},
    {212, 13}, {225, 1},  {226, 7},  {233, 3},  {236, 88}, {324, 63}, {387, 1},  {388, 24},
    {412, 17}, {429, 9},  {438, 4},  {442, 4},  {446, 7},  {453, 14}, {467, 131},
}};

namespace {

constexpr std::string_view kMissingText = "??";

// The sections of the document being loaded; empty outside a load.
std::vector<LangSection> g_langSections;
// The entries the last load did not find, in order.
std::vector<size_t> g_missingTexts;

std::string TextRange(size_t first, size_t last) {
  return first == last ? "text " + std::to_string(first)
                       : "texts " + std::to_string(first) + " to " + std::to_string(last);
}

// Empties the sections on every way out of a load.
struct SectionsGuard {
  // Runs both on a normal return and when ParseLanguage throws, so no later LangText call reads a
  // document that is no longer being loaded.
  ~SectionsGuard() { g_langSections.clear(); }
};

}  // namespace

std::string LangFilled(size_t index,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> fills) {
  const std::string& text = LangStr.at(index).text;
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find("$(", from)) != std::string::npos;) {
    const size_t end = text.find(')', at);
    // An unclosed "$(" ends the walk; the final append copies it and the rest unchanged.
    if (end == std::string::npos) break;
    const std::string_view name = std::string_view(text).substr(at + 2, end - at - 2);
    const auto fill = std::find_if(fills.begin(), fills.end(), [&](const auto& f) { return f.first == name; });
    out.append(text, from, (fill == fills.end() ? end + 1 : at) - from);
    if (fill != fills.end()) out.append(fill->second);
    from = end + 1;
  }
  return out.append(text, from, std::string::npos);
}

void LoadLanguage(const std::string& path, platform::xml::ParseError* error) {
  TXMLFile file;
  try {
    file.LoadFile(path);
  } catch (const Exception&) {
    // The table is untouched on this path, since ParseLanguage is never reached.
    if (error) *error = file.LastError();
    throw;
  }
  ParseLanguage(file.Root());
  file.Close();
}

void ParseLanguage(const XmlNode& root) {
  SectionsGuard guard;
  g_langSections.clear();
  XmlNode child = root.FirstChild();
  if (!child) throw Exception("load config");
  // The font name is set before the second child is checked, so a root with one child changes
  // LangFontName and then throws, leaving the size and the table as they were.
  XmlNodeText(child, LangFontName);
  child = XmlNextSibling(child);
  if (!child) throw Exception("load config");
  XmlReadUInt(child, LangFontSize);
  // The text is kept as written besides the number, so LangFontSizeRefusal can judge what the file
  // says.
  XmlNodeText(child, LangFontSizeText);
  // Every child after the size is a section whatever its name; more than 23 are gathered, but
  // LoadLangSection reads only the first 23.
  for (child = XmlNextSibling(child); child; child = XmlNextSibling(child)) {
    LangSection section;
    ReadLangSection(section, child);
    g_langSections.push_back(std::move(section));
  }
  LoadLangStrings();
}

void ReadLangSection(LangSection& section, const XmlNode& element) {
  for (XmlNode child = element.FirstChild(); child; child = XmlNextSibling(child)) {
    std::string text;
    XmlNodeText(child, text);
    section.push_back(std::move(text));
  }
}

std::string LangText(uint32_t section, uint32_t index, std::string_view fallback) {
  if (section >= g_langSections.size() || index >= g_langSections[section].size()) return std::string(fallback);
  return g_langSections[section][index];
}

void LoadLangStrings() {
  // Cleared first, so MissingLangTexts describes only this load.
  g_missingTexts.clear();
  for (uint32_t section = 0; section < kLangSectionCount; ++section) LoadLangSection(section);
  const std::string& homepage = LangStr[kHomepageEntry].text;
  HomepageUrl = homepage == kMissingText ? std::string() : homepage;
}

void LoadLangSection(uint32_t section) {
  if (section >= kLangSectionCount) return;
  const LangSectionRange& range = kLangSectionRanges[section];
  // The number of texts read for this section, 0 when the document has fewer sections; any
  // position k at or past it is missing.
  const size_t found = section < g_langSections.size() ? g_langSections[section].size() : 0;
  for (uint32_t k = 0; k < range.count; ++k) {
    LangStr[range.first + k].text = LangText(section, k, kMissingText);
    if (k >= found) g_missingTexts.push_back(range.first + k);
  }
}

std::string MissingLangTexts() {
  std::string described;
  for (uint32_t section = 0; section < kLangSectionCount; ++section) {
    const LangSectionRange& range = kLangSectionRanges[section];
    std::vector<size_t> missing;
    for (size_t index : g_missingTexts)
      if (index >= range.first && index < range.first + range.count) missing.push_back(index);
    if (missing.empty()) continue;
    if (!described.empty()) described += ", ";
    // A section's missing texts are always its last ones.
    described += "section " + std::to_string(section) + " (" + TextRange(missing.front(), missing.back()) + ")";
  }
  return described;
}

std::string LangFontSizeRefusal(std::string_view text) {
  // Only blanks, tabs and line ends are trimmed; a text holding nothing else is taken as the
  // desktop's size.
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  text = text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
  uint64_t points = 0;
  // More than 9 characters is refused outright, so no digit string can overflow points; the first
  // non-digit stops the sum and refuses the text. " 9\n" trims to "9" and passes, while "15" and
  // "+9" are refused.
  bool digits = text.size() <= 9;
  for (char c : text) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) points = points * 10 + static_cast<uint64_t>(c - '0');
  }
  if (digits && (points == 0 || (points >= kMinLangFontSize && points <= kMaxLangFontSize))) return {};
  return "the font size \"" + std::string(text) + "\" is not whole points from " + std::to_string(kMinLangFontSize) +
         " to " + std::to_string(kMaxLangFontSize) + " (nor 0, the desktop's own size)";
}

void GiveTableWordsToPlatform() {
  using platform::text::ToldWord;
  static constexpr std::pair<ToldWord, size_t> kWords[] = {
      {ToldWord::kRegistrationMissing, kLangPathMissing},
      {ToldWord::kRegistrationUnreadable, kLangPathCannotReadReason},
      {ToldWord::kRegistrationTooDeep, kLangPathMalformedNestedDeeperThan},
      {ToldWord::kRegistrationMalformed, kLangPathMalformedReason},
      {ToldWord::kRegistrationNoProgram, kLangPathMalformedItNamesNo},
      {ToldWord::kEngineNotRegistered, kLangNoEngineRegisteredReason},
      {ToldWord::kNoEngineProgram, kLangRegistrationNamesNoEngineProgram},
      {ToldWord::kCannotStartEngine, kLangCannotStartEngineReason},
      {ToldWord::kCannotStartProgram, kLangCannotStartEngineProgramProgram},
      {ToldWord::kCannotRunProgram, kLangEngineProgramProgramCannotRun},
      {ToldWord::kEngineEndedAtStart, kLangEngineProgramEndedAtIts},
      {ToldWord::kEngineSaid, kLangItSaid},
      {ToldWord::kEngineLogSays, kLangItsLogLogSays},
      {ToldWord::kEngineLogSaysNothing, kLangItsLogLogSaysNothing},
      {ToldWord::kEngineDidNotAnswer, kLangEngineDidNotAnswerSocket},
      {ToldWord::kEngineRefusedCreate, kLangEngineRefusedCreateClass},
      {ToldWord::kCannotConnect, kLangCannotConnectSocketReason},
      {ToldWord::kSocketPathTooLong, kLangSocketPathTooLongSocket},
  };
  // This compares only the number of pairs with the number of words.
  static_assert(std::size(kWords) == platform::text::kToldWordCount, "every word has its text");
  platform::text::ToldWords words;
  for (const auto& [word, index] : kWords) words[static_cast<size_t>(word)] = LangStr[index].text;
  platform::text::SetToldWords(words);
}

void ClearLanguageForTesting() {
  for (LangEntry& entry : LangStr) entry.text.clear();
  LangFontName.clear();
  LangFontSize = 0;
  LangFontSizeText.clear();
  HomepageUrl.clear();
  g_langSections.clear();
  g_missingTexts.clear();
}

}  // namespace ZORASRV
