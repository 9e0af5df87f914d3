#pragma once

// Validators of the property-grid rows that hold a path (a welcome file,
// the activity log): a path holding a control or invisible character
// (platform::text::IsNameOrPathText, what the engine refuses) is refused
// with the invalid-path box's text, never saved changed; otherwise the
// trimmed text is taken.

#include "admin/dialogs/property_grid.h"

class QWidget;

namespace ZORASRV {

TPropertyGrid::Validator PathRowValidator();

// The same for a welcome-file row, which also warns, as it always did, of
// the characters * ? " < > | and keeps them (the engine reads such a name).
TPropertyGrid::Validator WelcomeRowValidator(QWidget* owner);

}  // namespace ZORASRV
