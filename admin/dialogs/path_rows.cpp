#include "admin/dialogs/path_rows.h"

#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/message_box.h"

namespace ZORASRV {

TPropertyGrid::Validator PathRowValidator() {
  return [](std::string& value) -> std::optional<std::string> {
    value = TrimBlanks(value);
    if (HasHiddenCharacter(value)) return InvalidPathErrorText();
    return std::nullopt;
  };
}

TPropertyGrid::Validator WelcomeRowValidator(QWidget* owner) {
  return [owner](std::string& value) -> std::optional<std::string> {
    value = TrimBlanks(value);
    if (HasHiddenCharacter(value)) return InvalidPathErrorText();
    if (!value.empty() && HasInvalidPathChars(value)) ShowInvalidPathError(owner);
    return std::nullopt;
  };
}

}  // namespace ZORASRV
