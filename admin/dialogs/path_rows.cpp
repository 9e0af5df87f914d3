/*
 * Checks path text typed into the dialogs before it is kept: each check answers the refusal's
 * message, or nullopt when the text is taken. PathRefusal trims the text and refuses hidden
 * characters and overlong paths. PathFieldRefusal and HomeFolderRefusal run it first and add their
 * own rules, and the two grid validators wrap these checks for property-grid rows.
 */
#include "admin/dialogs/path_rows.h"

#include <algorithm>
#include <string_view>

#include "admin/base/engine_place.h"
#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {
namespace {

// What the system takes: NAME_MAX a name, PATH_MAX with its end a path.
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxPathBytes = 4095;

// A relative value is measured as EnginePath makes it, so its length counts the folder it is found
// in. Names are split at each '/', and the loop runs while from <= size so that the last name is
// checked too. For example, "/a//b" gives the names "", "a", "" and "b", each compared with 255.
bool TooLongForTheSystem(std::string_view value) {
  const std::string path = value.starts_with('/') ? std::string(value) : EnginePath(value);
  if (path.size() > kMaxPathBytes) return true;
  for (size_t from = 0; from <= path.size();) {
    const size_t end = std::min(path.find('/', from), path.size());
    if (end - from > kMaxNameBytes) return true;
    from = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> PathRefusal(std::string& value) {
  value = TrimBlanks(value);
  // Hidden characters are checked before length, so a path that is both too long and has a control
  // character gets the invalid-path text.
  if (HasHiddenCharacter(value)) return InvalidPathErrorText();
  if (TooLongForTheSystem(value)) return LangUtf8(kLangPathTooLongSystemEach);
  return std::nullopt;
}

std::optional<std::string> PathFieldRefusal(std::string path, std::string_view more) {
  // path is a copy, so PathRefusal's trimming does not reach the caller's text.
  if (std::optional<std::string> refusal = PathRefusal(path)) return refusal;
  const bool refusedMore = std::any_of(more.begin(), more.end(),
                                       [&](char c) { return c != ' ' && path.find(c) != std::string::npos; });
  if (HasInvalidPathChars(path) || refusedMore) return InvalidPathErrorText(more);
  return std::nullopt;
}

std::optional<std::string> HomeFolderRefusal(std::string& value) {
  if (std::optional<std::string> refusal = PathRefusal(value)) return refusal;
  // An empty home skips the absolute-path rule and is taken.
  if (!value.empty() && !value.starts_with('/')) return LangUtf8(kLangDirectoryFullPathBeginningWith_496);
  return std::nullopt;
}

TPropertyGrid::Validator PathRowValidator() {
  return [](std::string& value) { return PathRefusal(value); };
}

TPropertyGrid::Validator WelcomeRowValidator() {
  return [](std::string& value) -> std::optional<std::string> {
    // The row's text is trimmed in place here because PathFieldRefusal trims only its own copy.
    value = TrimBlanks(value);
    return PathFieldRefusal(value);
  };
}

}  // namespace ZORASRV
