// Control characters typed or pasted into a one-line field: each run of
// them becomes one blank in every dialog's fields, as in the reply rows,
// so no document receives a character XML 1.0 has no room for.

#include "admin/dialogs/line_validator.h"

#include <gtest/gtest.h>
#include <QAbstractSpinBox>
#include <QLineEdit>

#include <functional>
#include <memory>

#include "admin/dialogs/BoundItemsFrm.h"
#include "admin/dialogs/CertFrm.h"
#include "admin/dialogs/DirAccessItemsFrm.h"
#include "admin/dialogs/MacroFileFrm.h"
#include "admin/dialogs/NewGroupFrm.h"
#include "admin/dialogs/NewUserFrm.h"
#include "admin/dialogs/NewUserWizardDlg.h"
#include "admin/dialogs/OrderItemsFrm.h"
#include "admin/dialogs/ServerConfFrm.h"
#include "admin/dialogs/ServerConfStepDlg.h"
#include "admin/dialogs/ServerEventFrm.h"
#include "admin/dialogs/UserAuthDlg.h"
#include "admin/dialogs/UserConfFrm.h"
#include "admin/dialogs/VdirItemsFrm.h"
#include "admin/dialogs/VlinkItemsFrm.h"
#include "admin/dialogs/account_dialogs_testing.h"

namespace ZORASRV {
namespace {

TEST(LineValidatorTest, RunsOfControlCharactersBecomeOneBlankAndTheLimitHolds) {
  QLineEdit edit;
  edit.setValidator(new TLineValidator(12, &edit));
  edit.insert(QString::fromUtf8("a\001b.log"));
  EXPECT_EQ(edit.text(), "a b.log");
  edit.clear();
  edit.insert(QString::fromUtf8("prog\targ\x01\r\nx\x7f"));
  EXPECT_EQ(edit.text(), "prog arg x ");
  EXPECT_EQ(edit.cursorPosition(), edit.text().size());
  edit.insert("toolong");  // 11 + 7 > 12: refused whole
  EXPECT_EQ(edit.text(), "prog arg x ");
  // What the program sets loses its control characters too.
  QLineEdit unlimited;
  unlimited.setValidator(new TLineValidator(0, &unlimited));
  unlimited.setText(QString::fromUtf8("set by\tthe program"));
  EXPECT_EQ(unlimited.text(), QString::fromUtf8("set by the program"));
}

// Every one-line field of every dialog, pasted into as a user does.
TEST(LineValidatorTest, EveryFieldOfEveryDialogTakesNoControlCharacter) {
  testing::TTestLanguage language;
  const std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>> dialogs = {
      {"server", [] { return std::make_unique<TServerConfForm>(); }},
      {"server wizard", [] { return std::make_unique<TServerConfStepDialog>(); }},
      {"events", [] { return std::make_unique<TServerEventForm>(); }},
      {"user sheet", [] { return std::make_unique<TUserConfForm>(); }},
      {"new user", [] { return std::make_unique<TNewUserForm>(nullptr); }},
      {"new group", [] { return std::make_unique<TNewGroupForm>(nullptr); }},
      {"new user wizard", [] { return std::make_unique<TNewUserWizardDialog>(nullptr); }},
      {"password", [] { return std::make_unique<TUserAuthDialog>(nullptr); }},
      {"message file", [] { return std::make_unique<TMacroFileForm>(nullptr); }},
      {"certificate", [] { return std::make_unique<TCertForm>(nullptr, ::testing::TempDir()); }},
      {"rules", [] { return std::make_unique<TOrderItemsForm>(); }},
      {"traffic", [] { return std::make_unique<TBoundItemsForm>(); }},
      {"rights", [] { return std::make_unique<TDirAccessItemsForm>(nullptr); }},
      {"virtual directories", [] { return std::make_unique<TVdirItemsForm>(nullptr); }},
      {"virtual links", [] { return std::make_unique<TVlinkItemsForm>(nullptr); }},
  };
  for (const auto& [name, make] : dialogs) {
    std::unique_ptr<QWidget> dialog = make();
    int fields = 0;
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
      if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) != nullptr || edit->isReadOnly()) continue;
      ++fields;
      edit->clear();
      // Two characters: the ratio rows take no more.
      edit->insert(QString::fromUtf8("a\r\n"));
      EXPECT_EQ(edit->text(), "a ") << name << ": " << edit->objectName().toStdString();
    }
    EXPECT_GT(fields, 0) << name;
  }
}

}  // namespace
}  // namespace ZORASRV
