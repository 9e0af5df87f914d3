#pragma once

// What the rows and fields that hold a path of the engine (a welcome file,
// the activity log, a home folder) take: a path the engine would refuse
// is refused when it is typed, with the word that says why, never saved
// to fail later: a control or invisible character
// (platform::text::IsNameOrPathText), or a path longer than the system
// takes (a name in it above 255 bytes, the whole above 4095, a bare name
// counted in the engine's home folder, where the engine looks for it).
// Otherwise the trimmed text is taken.

#include <optional>
#include <string>
#include <string_view>

#include "admin/dialogs/property_grid.h"

namespace ZORASRV {

// Trims |value| in place; the refusal's text, or nullopt when it is taken.
std::optional<std::string> PathRefusal(std::string& value);

// A path typed in a field or a row that names a file or folder (an item
// editor's directories, a message file, a welcome file, a new user's
// home): PathRefusal, then one of * ? " < > | or of |more| (further
// characters, blank-separated as InvalidPathErrorText takes them: the
// separator of a list entry), refused with InvalidPathErrorText(|more|).
// The refusal's text, or nullopt; |path| is taken as it stands (trimmed
// by the caller).
std::optional<std::string> PathFieldRefusal(std::string path, std::string_view more = {});

// A home folder, wherever it is typed (the user sheet, the new user dialog
// and wizard): PathRefusal, and a relative path, which the engine finds
// nowhere (every login would fail), refused with
// kLangDirectoryFullPathBeginningWith_496. An empty home passes here.
std::optional<std::string> HomeFolderRefusal(std::string& value);

// A property-grid row's validator of PathRefusal.
TPropertyGrid::Validator PathRowValidator();

// The same for a welcome-file row, which also refuses the characters
// * ? " < > | that its refusal names as not allowed, as the other rows of
// a welcome file and the list editors' paths do.
TPropertyGrid::Validator WelcomeRowValidator();

}  // namespace ZORASRV
