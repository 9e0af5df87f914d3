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

#include "admin/dialogs/property_grid.h"

namespace ZORASRV {

// Trims |value| in place; the refusal's text, or nullopt when it is taken.
std::optional<std::string> PathRefusal(std::string& value);

// A property-grid row's validator of PathRefusal.
TPropertyGrid::Validator PathRowValidator();

// The same for a welcome-file row, which also refuses the characters
// * ? " < > | that its refusal names as not allowed, as the other rows of
// a welcome file and the list editors' paths do.
TPropertyGrid::Validator WelcomeRowValidator();

}  // namespace ZORASRV
