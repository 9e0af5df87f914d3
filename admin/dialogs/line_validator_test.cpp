// Control characters typed or pasted into a one-line field: each run of
// them becomes one blank in every dialog's fields, as in the reply rows,
// so no document receives a character XML 1.0 has no room for.

#include "admin/dialogs/line_validator.h"

#include <gtest/gtest.h>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolTip>

#include <functional>
#include <map>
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
#include "admin/dialogs/keys_testing.h"
#include "admin/dialogs/property_grid.h"

namespace ZORASRV {
namespace {

// A field's name: its object name, or the caption of its property-grid row.
std::string FieldName(const QLineEdit& edit) {
  if (!edit.objectName().isEmpty()) return edit.objectName().toStdString();
  const auto* pickList = qobject_cast<const QComboBox*>(edit.parentWidget());
  if (pickList != nullptr && !pickList->objectName().isEmpty()) return pickList->objectName().toStdString();
  for (const QWidget* up = edit.parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (const auto* grid = qobject_cast<const TPropertyGrid*>(up)) {
      for (int row = 0; row < grid->RowCount(); ++row) {
        const auto* pickList = qobject_cast<const QComboBox*>(grid->Editor(row));
        if (grid->Editor(row) == &edit || (pickList != nullptr && pickList->lineEdit() == &edit))
          return QString::fromStdString(grid->Caption(row)).toLower().toStdString();
      }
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

// Every dialog, sheet and wizard that has one-line fields.
std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>> EveryDialog() {
  return {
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
}

// The one-line fields of |dialog| a user types into.
std::vector<QLineEdit*> TypedFields(QWidget& dialog) {
  std::vector<QLineEdit*> fields;
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
    if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) != nullptr || edit->isReadOnly()) continue;
    fields.push_back(edit);
  }
  return fields;
}

std::string RowName(const char* dialog, size_t caption) {
  return std::string(dialog) + ": " + QString::fromStdString(testing::L(caption)).toLower().toStdString();
}

// Every one-line field of every dialog, pasted into as a user does.
TEST(LineValidatorTest, EveryFieldOfEveryDialogTakesNoControlCharacter) {
  testing::TTestLanguage language;
  // The fields that hold a name, a path or a password: there a control
  // character is refused, not changed (the text stays as it was).
  const std::set<std::string> names = {
      RowName("server", kLangWelcomeFile_263), RowName("server", kLangLogFile),
      RowName("user sheet", kLangHomeDirectory_341), RowName("user sheet", kLangWelcomeFile_352),
      "new user: NameEdit", "new user: HomedirEdit", "new user: PasswordEdit", "new group: NameEdit",
      "new user wizard: NameEdit", "new user wizard: HomeDirEdit", "new user wizard: PasswordEdit",
      "password: PasswordEdit1", "password: PasswordEdit2", "message file: FileEdit", "traffic: DirEdit",
      "rights: DirEdit", "virtual directories: VdirNameEdit", "virtual directories: RealPathEdit",
      "virtual directories: MapPathEdit", "virtual links: LinkNameEdit", "virtual links: DirEdit"};
  std::set<std::string> refused;
  for (const auto& [name, make] : EveryDialog()) {
    std::unique_ptr<QWidget> dialog = make();
    int fields = 0;
    for (QLineEdit* edit : TypedFields(*dialog)) {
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

// A password pasted into a masked field was cut to 32 characters, and a
// reply text to 32,767, without a word: what is typed or pasted into any
// field is held whole up to the field's bound, and past it refused whole,
// nothing of it taken (the word said at the field: the next test). The
// table is every field's bound (0: none, where a text of 40,000 characters
// is held whole); one kind of value has one bound wherever it is typed.
TEST(LineValidatorTest, EveryFieldOfEveryDialogHoldsATextWholeOrRefusesItPastItsBound) {
  testing::TTestLanguage language;
  const auto row = [](const char* dialog, size_t caption) { return RowName(dialog, caption); };
  const int password = kMaxPasswordChars;
  const std::map<std::string, int> expected = {
      // Names, domains and paths: a name's one bound is said on OK
      // (AccountNameRefusal), a path's by PathRefusal; the designed
      // limits of the list editors' names stay.
      {"new user: NameEdit", 0}, {"new group: NameEdit", 0}, {"new user wizard: NameEdit", 0},
      {"new user: NTDomainEdit", 0}, {"new user wizard: NTDomainEdit", 0}, {"password: NTDomainEdit", 0},
      {"new user: HomedirEdit", 0}, {"new user wizard: HomeDirEdit", 0}, {row("user sheet", kLangHomeDirectory_341), 0},
      {"virtual directories: VdirNameEdit", 64}, {"virtual links: LinkNameEdit", 32},
      {"message file: FileEdit", 0}, {row("server", kLangWelcomeFile_263), 0}, {row("user sheet", kLangWelcomeFile_352), 0},
      {row("server", kLangLogFile), 0}, {"rights: DirEdit", 0}, {"traffic: DirEdit", 0},
      {"virtual directories: MapPathEdit", 0}, {"virtual directories: RealPathEdit", 0}, {"virtual links: DirEdit", 0},
      // Passwords: what a login line carries.
      {"new user: PasswordEdit", password}, {"new user wizard: PasswordEdit", password},
      {"password: PasswordEdit1", password}, {"password: PasswordEdit2", password},
      // Free texts.
      {"events: CmdEdit", 0}, {"rules: ItemEdit", 0}, {row("user sheet", kLangCommandsThatDoNotCount), 0},
      {"certificate: CityEdit", 0}, {"certificate: CommonNameEdit", 0}, {"certificate: CountryEdit", 0},
      {"certificate: EmailEdit", 0}, {"certificate: OrganizationEdit", 0}, {"certificate: StateEdit", 0},
      {"certificate: UnitEdit", 0},
      // Addresses: a dotted address, or the announced host (no bound).
      {row("server", kLangListeningAddress_252), 15}, {row("server", kLangPassiveListeningAddress), 15},
      {"server wizard: IPComboBox", 15}, {row("server", kLangAddressAnnouncedClients), 0},
      {row("server", kLangClientsToldLocalAddress), 20},
      // Numbers: as many digits as their largest value has.
      {row("server", kLangPort_254), 5}, {"server wizard: PortEdit", 5}, {"server wizard: ConnsEdit", 5},
      {row("server", kLangFirstPassivePort), 5}, {row("server", kLangLastPassivePort), 5},
      {row("server", kLangMaximumConnections_255), 10}, {row("server", kLangMaximumConnectionsPerAddress_256), 10},
      {row("server", kLangFailedLoginsBeforeDisconnecting), 5}, {row("server", kLangLoginTimeLimitSeconds), 5},
      {row("server", kLangTransferTimeOutSeconds), 11}, {row("server", kLangConnections_273), 5},
      {row("server", kLangWithinSeconds), 5}, {row("server", kLangBlockSeconds), 5},
      {row("server", kLangRefusedLogins), 5}, {row("server", kLangRefusedLoginsWithinSeconds), 5},
      {row("server", kLangBlockSecondsAfterRefusedLogins), 5}, {row("server", kLangMostCachedListings), 10},
      {row("server", kLangListingKeptSeconds), 10}, {"traffic: TrafficEdit", 8}, {"traffic: DurationEdit", 8},
      {row("user sheet", kLangDownloadSpeedLimitKbS), 10}, {row("user sheet", kLangUploadSpeedLimitKbS), 10},
      {row("user sheet", kLangLongestCommandLine), 8}, {row("user sheet", kLangMaximumConnections_345), 10},
      {row("user sheet", kLangMaximumConnectionsPerAddress_346), 10}, {row("user sheet", kLangLargestUploadMb), 10},
      {row("user sheet", kLangSessionTimeLimitMinutes), 10}, {row("user sheet", kLangIdleTimeLimitSeconds), 10},
      {row("user sheet", kLangDownloadPartRatio), 2}, {row("user sheet", kLangUploadPartRatio), 2},
      {row("user sheet", kLangCurrentCredit), 20}, {row("user sheet", kLangQuotaMb), 10},
      {row("user sheet", kLangUsedMb), 10},
  };
  std::map<std::string, int> withReplies = expected;
  for (size_t reply = kLangGreeting; reply <= kLangLoginFailed; ++reply) withReplies[row("server", reply)] = 0;
  std::map<std::string, int> bounds;
  for (const auto& [name, make] : EveryDialog()) {
    std::unique_ptr<QWidget> dialog = make();
    for (QLineEdit* edit : TypedFields(*dialog)) {
      const std::string field = std::string(name) + ": " + FieldName(*edit);
      const auto* validator = dynamic_cast<const TLineValidator*>(edit->validator());
      ASSERT_NE(validator, nullptr) << field;
      const int bound = validator->MaxLength();
      bounds[field] = bound;
      const QString whole(bound > 0 ? bound : 40000, QLatin1Char('7'));
      edit->clear();
      edit->insert(whole);
      EXPECT_EQ(edit->text(), whole) << field;
      if (bound == 0) continue;
      edit->clear();
      edit->insert(whole + QLatin1Char('7'));
      EXPECT_EQ(edit->text(), "") << field;
      edit->insert(QStringLiteral("77"));
      edit->insert(whole);
      EXPECT_EQ(edit->text(), "77") << field;
    }
  }
  EXPECT_EQ(bounds, withReplies);
}

// The word at the field: a text past its bound, and a control character in
// a password (masked: a blank put in its place would go unseen), pasted
// into the focused field.
TEST(LineValidatorTest, WhatAFieldRefusesIsSaidAtTheField) {
  testing::TTestLanguage language;
  TUserAuthDialog dialog(nullptr);
  testing::ShowActive(dialog);
  auto* field = dialog.findChild<QLineEdit*>("PasswordEdit1");
  field->setFocus();
  const QString bound(kMaxPasswordChars, QLatin1Char('p'));
  for (const QString& pasted : {bound + QLatin1Char('p'), QStringLiteral("a\tb")}) {
    QToolTip::hideText();
    field->clear();
    field->insert(pasted);
    EXPECT_EQ(field->text(), "");
  }
  EXPECT_EQ(QToolTip::text(), ToQ(testing::L(kLangPasswordCannotHoldControlCharacter)));
  LangStr[kLangThisFieldTakesAtMost].text = "at most $(MAX)";
  field->insert(bound + QLatin1Char('p'));
  EXPECT_EQ(QToolTip::text(), "at most 1024");
  field->insert(bound);
  EXPECT_EQ(field->text(), bound);
}

// What no document can hold is refused in every field, with a word at the
// field: U+FFFF pasted into a free text (a reply row) was saved as U+FFFD.
TEST(LineValidatorTest, WhatNoDocumentCanHoldIsRefusedWithAWord) {
  testing::TTestLanguage language;
  for (const TLineValidator::TKind kind : {TLineValidator::TKind::kFreeText, TLineValidator::TKind::kNameOrPath}) {
    QLineEdit edit;
    edit.setValidator(new TLineValidator(0, &edit, kind));
    testing::ShowActive(edit);
    edit.setFocus();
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
  testing::ShowActive(path);
  path.setFocus();
  path.insert("/srv");
  path.insert(QString::fromUtf8("/a\u202E\u034F"));
  EXPECT_EQ(path.text(), "/srv");
  EXPECT_TRUE(QToolTip::text().contains("/srv/a\\u202E\\u034F")) << QToolTip::text().toStdString();
  path.insert(QString::fromUtf8("/Gr\u00FC\u00DFe"));
  EXPECT_EQ(path.text(), QString::fromUtf8("/srv/Gr\u00FC\u00DFe"));
}

}  // namespace
}  // namespace ZORASRV
