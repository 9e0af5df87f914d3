#pragma once

// Text helpers shared by the forms and the configuration model: splitting,
// replacing, escaping for XML, and the check of names and paths that users
// type.
//
// Paths are POSIX, so '/' separates components: it is refused in a name
// (a user, group or link name, a file name) but allowed in a path (a home or
// welcome file path). The other refused characters are the same for both.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ZORASRV {

// Appends to |out| (not cleared first) the pieces of |text| between any of
// the characters of |delimiters|; empty pieces are dropped, so leading,
// trailing and doubled delimiters yield nothing.
void SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& out);

// Replaces every occurrence of |from| in |text|, left to right; each search
// resumes after the inserted replacement, so a replacement that contains
// |from| is not replaced again. An empty |from| changes nothing.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

namespace Appconf {
// The text as XML character data: "&" first (so that the entities added
// later are not escaped again), then "<", ">", "'" and the double quote, and
// CR as "&#13;" (a reader would turn a raw one into LF). Every free text the
// program writes into a document passes through here; an already escaped
// "&amp;" becomes "&amp;amp;".
std::string XmlEscape(std::string_view text);
// The same for an attribute value, with tabs and line breaks as character
// references too: a reader turns raw ones into blanks.
std::string XmlEscapeAttribute(std::string_view text);
}  // namespace Appconf

// The check every account name passes, whoever names the account (the new
// user and new group dialogs, the new user wizard, a label edited in the
// configuration tree), as the engine takes names: 0 for a name it takes;
// |emptyRefusal| (the asking dialog's text) for an empty one;
// kLangNameCannotHoldControlCharacter for one holding a control or hidden
// character (platform::text::IsNameOrPathText), which the engine refuses;
// kLangNameThisLongCouldNever for one above kMaxAccountNameBytes. The name
// fields themselves take a name of any length whole: this is the one bound.
size_t AccountNameRefusal(std::string_view name, size_t emptyRefusal);

// Before login the engine reads a command line of at most 4096 bytes:
// "USER ", the name and CR LF.
inline constexpr size_t kMaxAccountNameBytes = 4096 - 7;

// True when |name| holds one of / * ? " < > |, or a control or hidden
// character (platform/text/visible_text.h: what the engine refuses in a
// name or a path, and a reader could not see).
bool HasInvalidNameChars(std::string_view name);
// True when |path| holds one of * ? " < > | (the separator '/' is allowed),
// or a control or hidden character.
bool HasInvalidPathChars(std::string_view path);
// True when |text| holds a control or hidden character, or is no UTF-8:
// no name or path the engine takes.
bool HasHiddenCharacter(std::string_view text);

// The texts of the invalid-name error box: kLangTextHoldsCharacterThatNot, a
// line break and the refused characters as the user reads them
// ("/ * ? \" < > |"; the path form leaves out the '/'), then a line saying
// that control and invisible characters are refused too. The box's caption
// is kLangError.
// |more| lists further refused characters, blank-separated after the rest
// (the comma of the comma-joined list entries).
std::string InvalidNameErrorText(std::string_view more = {});
std::string InvalidPathErrorText(std::string_view more = {});
// The same text for a field that refuses only |characters| (as the user
// reads them, blank-separated).
std::string RefusedCharactersErrorText(std::string_view characters);

}  // namespace ZORASRV
