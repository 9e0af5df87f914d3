// Enter in a field of a dialog that edits many values: the field's edit
// ends and the dialog stays open; Ctrl+Enter saves as OK does.

#include "admin/dialogs/dialog_keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <functional>
#include <memory>

#include "admin/dialogs/BoundItemsFrm.h"
#include "admin/dialogs/CertFrm.h"
#include "admin/dialogs/DirAccessItemsFrm.h"
#include "admin/dialogs/OrderItemsFrm.h"
#include "admin/dialogs/ServerEventFrm.h"
#include "admin/dialogs/VdirItemsFrm.h"
#include "admin/dialogs/VlinkItemsFrm.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/keys_testing.h"
#include "admin/dialogs/ordered_list_editor.h"
#include "admin/model/server_event_conf.h"
#include "tests/support/temp_dir.h"
#include "ui_DirAccessItemsFrm.h"
#include "ui_VdirItemsFrm.h"
#include "ui_VlinkItemsFrm.h"

namespace ZORASRV {
namespace {

using testing::ShowActive;
using testing::TypeAndPress;

class DialogKeysTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  TMessageBoxRecorder boxes;
  zora_testing::TempDir home;
};

// The list editors keep what the fields hold out of the list until Add or
// Replace, the event editor holds twelve lines, and the certificate maker
// replaces the present certificate: Enter in any of their fields had
// closed them as OK.
TEST_F(DialogKeysTest, EnterInAFieldKeepsTheDialogOpenAndCtrlEnterSaves) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
    std::function<QLineEdit*(QDialog&)> field;
    bool ctrlEnterSaves;
  } cases[] = {
      {"rule list", [] { return std::make_unique<TOrderItemsForm>(nullptr); },
       [](QDialog& d) { return static_cast<TOrderItemsForm&>(d).ItemEdit(); }, true},
      {"traffic items", [] { return std::make_unique<TBoundItemsForm>(nullptr); },
       [](QDialog& d) { return static_cast<TBoundItemsForm&>(d).TrafficEdit(); }, true},
      {"directory rights", [] { return std::make_unique<TDirAccessItemsForm>(nullptr); },
       [](QDialog& d) { return static_cast<TDirAccessItemsForm&>(d).Form().DirEdit; }, true},
      {"virtual directories", [] { return std::make_unique<TVdirItemsForm>(nullptr); },
       [](QDialog& d) { return static_cast<TVdirItemsForm&>(d).Form().VdirNameEdit; }, true},
      {"virtual links", [] { return std::make_unique<TVlinkItemsForm>(nullptr); },
       [](QDialog& d) { return static_cast<TVlinkItemsForm&>(d).Form().LinkNameEdit; }, true},
      {"event actions", [] { return std::make_unique<TServerEventForm>(nullptr); },
       [](QDialog& d) { return static_cast<TServerEventForm&>(d).CmdEdit(); }, true},
      // OK there makes a certificate and says so in a box of its own.
      {"certificate", [this] { return std::make_unique<TCertForm>(nullptr, home.path()); },
       [](QDialog& d) { return d.findChild<QLineEdit*>("CommonNameEdit"); }, false},
  };
  // Were Enter to press OK, the certificate maker would say so in a box of
  // its own: closed here, so that such a fault fails the test instead of
  // stopping it.
  QTimer boxCloser;
  QObject::connect(&boxCloser, &QTimer::timeout, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  boxCloser.start(500);
  // The text typed into a list editor's fields was never added: OK asks
  // about it first, and is answered No (close without it).
  boxes.answer = false;
  for (const Case& c : cases) {
    std::unique_ptr<QDialog> dialog = c.make();
    ShowActive(*dialog);
    QLineEdit* field = c.field(*dialog);
    ASSERT_NE(field, nullptr) << c.name;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      TypeAndPress(field, "12", key);
      EXPECT_TRUE(dialog->isVisible()) << c.name;
      EXPECT_NE(dialog->result(), QDialog::Accepted) << c.name;
      EXPECT_EQ(field->text(), "12") << c.name;
    }
    auto* items = dialog->findChild<TOrderedListEditor*>();
    if (items != nullptr) {
      EXPECT_TRUE(items->Items().empty()) << c.name << ": Enter is no Add";
    }
    if (!c.ctrlEnterSaves) continue;
    TypeAndPress(field, QString(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.name;
    EXPECT_FALSE(dialog->isVisible()) << c.name;
  }
  ASSERT_EQ(boxes.boxes.size(), 5u) << "one question of each list editor";
  for (const TMessageBoxRecorder::Box& box : boxes.boxes) EXPECT_EQ(box.buttons, TBoxButtons::kYesNoCancel);
}

// A button with the focus still takes Enter as its own click.
TEST_F(DialogKeysTest, AFocusedButtonTakesEnter) {
  TOrderItemsForm form(nullptr);
  form.Setup("Rules", "", TOrderItemsForm::ValidateNotEmpty);
  ShowActive(form);
  form.ItemEdit()->setText("a");
  form.Editor()->Add();
  TypeAndPress(form.findChild<QWidget*>("ButtonOK"), QString(), Qt::Key_Return);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Items(), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace ZORASRV
