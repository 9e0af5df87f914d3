#include "admin/dialogs/base_dialog.h"

#include <QPushButton>

#include "admin/base/lang_names.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/escape_key.h"

namespace ZORASRV {

void TBaseDialog::SetUpDialog(QPushButton* ok, QPushButton* cancel) {
  ApplyLangFont(this);
  ok->setText(Lang(kLangOk));
  cancel->setText(Lang(kLangCancel));
  GuardEscape(this, [this] { return HeldState(); });
}

}  // namespace ZORASRV
