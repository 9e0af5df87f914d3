/*
 * Implements the text helpers: splitting, replacing in place, and XML escaping handed to the
 * platform escaper. The name and path checks combine a set of refused ASCII characters with
 * platform::text::IsNameOrPathText. The error texts are built from the LangStr table, so they
 * follow whichever language is loaded.
 */
#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"

#include "admin/base/lang_table.h"

#include <algorithm>

#include "platform/text/visible_text.h"
#include "platform/xml/xml_escape.h"

namespace ZORASRV {
namespace {

// The path set leaves out '/', the separator; the name set adds it.
constexpr std::string_view kInvalidPathChars = "*?\"<>|";
constexpr std::string_view kInvalidNameChars = "/*?\"<>|";

}  // namespace

void SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& out) {
  size_t start = 0;
  // The <= lets a last piece with no delimiter after it be taken. For "a,b": end=1 gives "a" and
  // start=2; then npos becomes 3, giving "b"; start=4 ends the loop.
  while (start <= text.size()) {
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Resuming after the inserted text keeps a replacement that holds |from| from looping: "aaa"
    // with "a" to "ba" becomes "bababa".
    pos += to.size();
  }
}

namespace Appconf {
std::string XmlEscape(std::string_view text) { return platform::xml::EscapeText(text); }

std::string XmlEscapeAttribute(std::string_view text) { return platform::xml::EscapeAttribute(text); }
}  // namespace Appconf

size_t AccountNameRefusal(std::string_view name, size_t emptyRefusal) {
  if (name.empty()) return emptyRefusal;
  if (!platform::text::IsNameOrPathText(name)) return kLangNameCannotHoldControlCharacter;
  // Length is counted in bytes: exactly kMaxAccountNameBytes passes, one byte more is refused.
  return name.size() > kMaxAccountNameBytes ? kLangNameThisLongCouldNever : 0;
}

bool HasInvalidNameChars(std::string_view name) {
  return name.find_first_of(kInvalidNameChars) != std::string_view::npos || !platform::text::IsNameOrPathText(name);
}

bool HasInvalidPathChars(std::string_view path) {
  return path.find_first_of(kInvalidPathChars) != std::string_view::npos || !platform::text::IsNameOrPathText(path);
}

bool HasHiddenCharacter(std::string_view text) { return !platform::text::IsNameOrPathText(text); }

namespace {
std::string WithMore(std::string text, std::string_view more) {
  // A blank separates |more| from the list only when there is something to add.
  if (!more.empty()) text.append(" ").append(more);
  return text;
}
}  // namespace

std::string RefusedCharactersErrorText(std::string_view characters) {
  return LangStr[kLangTextHoldsCharacterThatNot].text + "\n" + std::string(characters);
}

std::string InvalidNameErrorText(std::string_view more) {
  return WithMore(RefusedCharactersErrorText("/ * ? \" < > |"), more) + "\n" +
         LangStr[kLangNorAnyControlInvisibleCharacter].text;
}

std::string InvalidPathErrorText(std::string_view more) {
  return WithMore(RefusedCharactersErrorText("* ? \" < > |"), more) + "\n" +
         LangStr[kLangNorAnyControlInvisibleCharacter].text;
}

}  // namespace ZORASRV
