// Control characters typed or pasted into a one-line field: each run of
// them becomes one blank in every dialog's fields, as in the reply rows,
// so no document receives a character XML 1.0 has no room for.

#include "admin/dialogs/line_validator.h"

#include <gtest/gtest.h>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QToolTip>

#include <functional>
#include <memory>
#include <set>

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
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/property_grid.h"

namespace ZORASRV {
namespace {

// A field's name: its object name, or the caption of its property-grid row.
std::string FieldName(const QLineEdit& edit) {
  if (!edit.objectName().isEmpty()) return edit.objectName().toStdString();
  for (const QWidget* up = edit.parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (const auto* grid = qobject_cast<const TPropertyGrid*>(up)) {
      for (int row = 0; row < grid->RowCount(); ++row)
        if (grid->Editor(row) == &edit) return QString::fromStdString(grid->Caption(row)).toLower().toStdString();
    }
  }
  return "?";
}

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
  // The fields that hold a name or a path: there a control character is
  // refused, not changed (the text stays as it was).
  const auto row = [](const char* dialog, size_t caption) {
    return std::string(dialog) + ": " + QString::fromStdString(testing::L(caption)).toLower().toStdString();
  };
  const std::set<std::string> names = {
      row("server", kLangWelcomeFile_263), row("server", kLangLogFile), row("user sheet", kLangHomeDirectory_341),
      row("user sheet", kLangWelcomeFile_352), "new user: NameEdit", "new user: HomedirEdit", "new group: NameEdit",
      "new user wizard: NameEdit", "new user wizard: HomeDirEdit", "message file: FileEdit", "traffic: DirEdit",
      "rights: DirEdit", "virtual directories: VdirNameEdit", "virtual directories: RealPathEdit",
      "virtual directories: MapPathEdit", "virtual links: LinkNameEdit", "virtual links: DirEdit"};
  std::set<std::string> refused;
  for (const auto& [name, make] : dialogs) {
    std::unique_ptr<QWidget> dialog = make();
    int fields = 0;
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
      if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) != nullptr || edit->isReadOnly()) continue;
      ++fields;
      edit->clear();
      // Two characters: the ratio rows take no more.
      edit->insert(QString::fromUtf8("a\r\n"));
      if (edit->text().isEmpty()) {
        refused.insert(std::string(name) + ": " + FieldName(*edit));
      } else {
        EXPECT_EQ(edit->text(), "a ") << name << ": " << FieldName(*edit);
      }
    }
    EXPECT_GT(fields, 0) << name;
  }
  EXPECT_EQ(refused, names);
}

// What no document can hold is refused in every field, with a word at the
// field: U+FFFF pasted into a free text (a reply row) was saved as U+FFFD.
TEST(LineValidatorTest, WhatNoDocumentCanHoldIsRefusedWithAWord) {
  testing::TTestLanguage language;
  for (const TLineValidator::TKind kind : {TLineValidator::TKind::kFreeText, TLineValidator::TKind::kNameOrPath}) {
    QLineEdit edit;
    edit.setValidator(new TLineValidator(0, &edit, kind));
    edit.show();
    edit.insert("keep");
    QToolTip::hideText();
    for (const char16_t* pasted : {u"a\uFFFFb", u"\uFFFE", u"x\xD800y"}) {
      edit.insert(QString::fromUtf16(pasted));
      EXPECT_EQ(edit.text(), "keep");
      EXPECT_TRUE(QToolTip::text().contains(QString::fromStdString(
          LangStr[kind == TLineValidator::TKind::kFreeText ? kLangThisCharacterCannotKeptSettings
                                                            : kLangNameCannotHoldControlCharacter]
              .text)))
          << QToolTip::text().toStdString();
    }
  }
  // A name or a path refuses every hidden character, and says which.
  QLineEdit path;
  path.setValidator(new TLineValidator(0, &path, TLineValidator::TKind::kNameOrPath));
  path.show();
  path.insert("/srv");
  path.insert(QString::fromUtf8("/a\u202E\u034F"));
  EXPECT_EQ(path.text(), "/srv");
  EXPECT_TRUE(QToolTip::text().contains("/srv/a\\u202E\\u034F")) << QToolTip::text().toStdString();
  path.insert(QString::fromUtf8("/Gr\u00FC\u00DFe"));
  EXPECT_EQ(path.text(), QString::fromUtf8("/srv/Gr\u00FC\u00DFe"));
}

}  // namespace
}  // namespace ZORASRV
