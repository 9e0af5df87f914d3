/*
 * Tests the server wizard through its fields and buttons, and once through the TServerConf model.
 * Each test starts from a fresh wizard loaded with port 21, the wildcard address and 10
 * connections. Error boxes are captured by a recorder rather than shown. Step() presses Next and
 * reads the page, so a refusal shows up as an unchanged step. Messages() then reads and clears the
 * captured boxes.
 */
#include "admin/dialogs/ServerConfStepDlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "admin/base/lang_names.h"
#include "admin/dialogs/dialogs_testing.h"
#include "admin/dialogs/keys_testing.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::L;
using testing::RealDialogs;

class ServerWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FillTestLanguage();
    server.ip = "0.0.0.0";
    server.port = "21";
    server.maxconnections = "10";
    wizard = std::make_unique<TServerConfStepDialog>();
    wizard->LoadServerSetting(server);
  }
  // The step the wizard is on after pressing the step button.
  int Step() {
    wizard->next();
    return wizard->Step();
  }
  // Returns the texts of the boxes recorded since the last call and empties the record, so each
  // case sees only its own boxes.
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& box : boxes.boxes) texts.push_back(box.text);
    boxes.boxes.clear();
    return texts;
  }

  FakeEngine engine;
  RealDialogs dialogs;
  // engine and dialogs are declared first so that they are built before server, which takes them.
  TServerConf server{engine, dialogs};
  std::unique_ptr<TServerConfStepDialog> wizard;
  TMessageBoxRecorder boxes;
};

TEST_F(ServerWizardTest, ShowsTheServersValuesAndCaptions) {
  EXPECT_EQ(FromQ(wizard->windowTitle()), L(kLangBasicServerSettings_442));
  EXPECT_EQ(wizard->PortEdit()->text(), "21");
  EXPECT_EQ(FromQ(wizard->IPComboBox()->currentText()), L(kLangAllAddresses));
  EXPECT_EQ(FromQ(wizard->IPComboBox()->itemText(0)), L(kLangAllAddresses));
  EXPECT_EQ(wizard->ConnsEdit()->text(), "10");
  // The address field is the combo box's own line edit, and only it gets 15 characters.
  for (const QLineEdit* edit : {wizard->PortEdit(), wizard->IPComboBox()->lineEdit(), wizard->ConnsEdit()}) {
    auto* limit = dynamic_cast<const TLineValidator*>(edit->validator());
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->MaxLength(), edit == wizard->IPComboBox()->lineEdit() ? 15 : 5);
  }
  EXPECT_EQ(FromQ(wizard->findChild<QLabel*>("HintStep2")->text()), L(kLangChooseAddressFtpServerListens));
  EXPECT_EQ(FromQ(wizard->findChild<QLabel*>("IPLabel")->text()), L(kLangListeningAddress_252));
  EXPECT_EQ(FromQ(wizard->buttonText(QWizard::BackButton)), "<<  " + L(kLangBack));
  EXPECT_EQ(FromQ(wizard->buttonText(QWizard::NextButton)), L(kLangNext) + "  >>");
  EXPECT_EQ(FromQ(wizard->buttonText(QWizard::FinishButton)), L(kLangFinish));
  EXPECT_EQ(wizard->Step(), 1);
}

TEST_F(ServerWizardTest, ThePortStepAcceptsOnlyPorts) {
  struct Case {
    std::string port;
    int step;
    std::vector<std::string> messages;
  } cases[] = {
      {"", 1, {L(kLangEnterPortNumber)}},
      {"0", 1, {L(kLangPortNumberFrom165535)}},
      {"65536", 1, {L(kLangPortNumberFrom165535)}},
      {"2a", 1, {L(kLangPortNumberFrom165535)}},
      {"2 1", 1, {L(kLangPortNumberFrom165535)}},
      {"-21", 1, {L(kLangPortNumberFrom165535)}},
      {"21", 2, {}},
      {"00021", 2, {}},
      {"65535", 2, {}},
  };
  // restart puts the wizard back on the port step before each case.
  for (const Case& c : cases) {
    wizard->restart();
    wizard->PortEdit()->setText(ToQ(c.port));
    EXPECT_EQ(Step(), c.step) << c.port;
    EXPECT_EQ(Messages(), c.messages) << c.port;
    // Passing does not rewrite the field: "00021" still reads "00021", and only SaveServerSetting
    // turns it into a plain number.
    EXPECT_EQ(FromQ(wizard->PortEdit()->text()), c.port) << "typed text stays";
  }
}

TEST_F(ServerWizardTest, TheAddressStepAcceptsDottedAddressesAndAllAddresses) {
  struct Case {
    std::string typed;
    int step;
    std::string shown;
    bool refused;
  } cases[] = {
      {L(kLangAllAddresses), 3, L(kLangAllAddresses), false}, {"0.0.0.0", 3, "0.0.0.0", false},
      {" 10.1.2.3 ", 3, "10.1.2.3", false},
      // The engine would read "10.1" as 10.0.0.1: refused, as typed.
      {"10.1", 2, "10.1", true},
      {"localhost", 2, "localhost", true}, {"1234", 2, "1234", true},
      {"1.2.3.a", 2, "1.2.3.a", true},     {"300.1.1.1", 2, "300.1.1.1", true},
  };
  for (const Case& c : cases) {
    wizard->restart();
    wizard->PortEdit()->setText("21");
    // Each case first passes the port step, so the next Next reaches the address check.
    ASSERT_EQ(Step(), 2);
    wizard->IPComboBox()->setEditText(ToQ(c.typed));
    EXPECT_EQ(Step(), c.step) << c.typed;
    // Blanks around the text are the only change; a refused address stays as typed.
    EXPECT_EQ(FromQ(wizard->IPComboBox()->currentText()), c.shown);
    const std::vector<std::string> refusal{L(kLangAddressNotValidIpv4Address)};
    EXPECT_EQ(Messages(), c.refused ? refusal : std::vector<std::string>{}) << c.typed;
  }
}

TEST_F(ServerWizardTest, BackKeepsWhatWasTyped) {
  wizard->PortEdit()->setText("2121");
  ASSERT_EQ(Step(), 2);
  wizard->IPComboBox()->setEditText("127.0.0.1");
  ASSERT_EQ(Step(), 3);
  // Back runs no check, and each field keeps its text.
  wizard->back();
  EXPECT_EQ(wizard->Step(), 2);
  EXPECT_EQ(wizard->IPComboBox()->currentText(), "127.0.0.1");
  wizard->back();
  EXPECT_EQ(wizard->Step(), 1);
  EXPECT_EQ(wizard->PortEdit()->text(), "2121");
}

// Through the model: finishing saves the values as the engine will hold
// them (so that the server dialog shows what it holds) and sends the
// settings; a refused step followed by Cancel sends nothing.
TEST_F(ServerWizardTest, TheBasicSettingWizardSendsOnlyWhenFinished) {
  {
    // The script stands in for the user during the model's modal run and returns the result the
    // wizard was closed with.
    TModalScript script([](QDialog& dialog) {
      auto* w = qobject_cast<TServerConfStepDialog*>(&dialog);
      w->PortEdit()->setText("02121");
      w->next();
      w->IPComboBox()->setEditText("127.0.0.1");
      w->next();
      w->ConnsEdit()->setText("");
      w->accept();  // the finish button, which checks the last step first
      return w->result();
    });
    EXPECT_TRUE(testing::Now([&](TSendDone done) { server.RunBasicSettingWizard(std::move(done)); }).Applied());
  }
  // The finished run saves "02121" as "2121" and the emptied count as "0", and exactly one call
  // reaches the engine.
  EXPECT_EQ(server.port, "2121");
  EXPECT_EQ(server.ip, "127.0.0.1");
  EXPECT_EQ(server.maxconnections, "0");
  ASSERT_EQ(engine.server.Calls().size(), 1u);
  EXPECT_NE(engine.server.Calls()[0].args[0].find("<port>2121</port>"), std::string::npos);

  // Cleared so that the second run is judged only by its own calls.
  engine.server.ClearCalls();
  {
    TModalScript script([](QDialog& dialog) {
      auto* w = qobject_cast<TServerConfStepDialog*>(&dialog);
      // The port step is passed as it stands; "no.address" then keeps the wizard on step 2 until
      // Cancel.
      w->next();
      w->IPComboBox()->setEditText("no.address");
      w->next();
      EXPECT_EQ(w->Step(), 2);
      w->reject();
      return w->result();
    });
    EXPECT_EQ(testing::Now([&](TSendDone done) { server.RunBasicSettingWizard(std::move(done)); }).status,
              TSendStatus::kCancelled);
  }
  // Cancel sends nothing and leaves the address saved by the first run.
  EXPECT_TRUE(engine.server.Calls().empty());
  EXPECT_EQ(server.ip, "127.0.0.1");
}

TEST_F(ServerWizardTest, SavedValuesAreTheNumbersAndTheDottedAddressTheEngineHolds) {
  struct Case {
    std::string port, ip, conns;
    std::string savedPort, savedIp, savedConns;
  } cases[] = {
      {"02203", "10.0.0.1", "0050", "2203", "10.0.0.1", "50"},
      {"21", "0.0.0.0", "0", "21", "0.0.0.0", "0"},
      {"65535", L(kLangAllAddresses), "7", "65535", "0.0.0.0", "7"},
  };
  for (const Case& c : cases) {
    wizard->restart();
    wizard->PortEdit()->setText(ToQ(c.port));
    ASSERT_EQ(Step(), 2);
    wizard->IPComboBox()->setEditText(ToQ(c.ip));
    ASSERT_EQ(Step(), 3);
    wizard->ConnsEdit()->setText(ToQ(c.conns));
    // Saved straight from step 3 without the last step's check, so each count here is already
    // plain digits.
    wizard->SaveServerSetting(server);
    EXPECT_EQ(server.port, c.savedPort);
    EXPECT_EQ(server.ip, c.savedIp);
    EXPECT_EQ(server.maxconnections, c.savedConns);
  }
}

// The address box takes what was typed: completed, "127" with Enter became
// the local address "127.0.0.1" without a word.
TEST_F(ServerWizardTest, TheAddressBoxTakesWhatWasTypedWithoutCompleting) {
  // A list entry beginning with "127" is ensured, so a completing box would have something to turn
  // "127" into.
  if (wizard->IPComboBox()->findText("127.0.0.1") < 0) wizard->IPComboBox()->addItem("127.0.0.1");
  // Shown and active so the typed keys and Return reach the box.
  testing::ShowActive(*wizard);
  wizard->PortEdit()->setText("21");
  ASSERT_EQ(Step(), 2);
  const int entries = wizard->IPComboBox()->count();
  testing::TypeAndPress(wizard->IPComboBox(), "127", Qt::Key_Return);
  EXPECT_EQ(wizard->IPComboBox()->currentText(), "127");
  EXPECT_EQ(wizard->Step(), 2);
  EXPECT_EQ(Messages(), std::vector<std::string>{L(kLangAddressNotValidIpv4Address)}) << "no dot";
  testing::TypeAndPress(wizard->IPComboBox(), "127.0.0", Qt::Key_Return);
  EXPECT_EQ(wizard->Step(), 2) << "read as 127.0.0.0: refused";
  EXPECT_EQ(Messages(), std::vector<std::string>{L(kLangAddressNotValidIpv4Address)});
  testing::TypeAndPress(wizard->IPComboBox(), "127.0.0.2", Qt::Key_Return);
  EXPECT_EQ(wizard->Step(), 3);
  EXPECT_EQ(wizard->IPComboBox()->count(), entries) << "nothing typed joins the list";
  wizard->SaveServerSetting(server);
  EXPECT_EQ(server.ip, "127.0.0.2");
}

TEST_F(ServerWizardTest, TheLastStepTurnsAnEmptyCountIntoZeroAndRefusesLetters) {
  wizard->ConnsEdit()->setText("");
  // Called directly, the check itself turns "" into "0" and passes.
  EXPECT_TRUE(wizard->CheckMaxConnsStep());
  EXPECT_EQ(wizard->ConnsEdit()->text(), "0");
  wizard->ConnsEdit()->setText("1 0");
  EXPECT_FALSE(wizard->CheckMaxConnsStep());
  EXPECT_EQ(Messages(), std::vector<std::string>{L(kLangNumberConnectionsWrittenWithDigits)});
  wizard->PortEdit()->setText("21");
  wizard->next();
  wizard->next();
  ASSERT_EQ(wizard->Step(), 3);
  // On step 3, accept acts as Finish: the refused "1 0" keeps the result Rejected and shows one
  // box.
  wizard->accept();
  EXPECT_EQ(wizard->result(), QDialog::Rejected) << "Finish with a refused count keeps the wizard open";
  EXPECT_EQ(Messages(), std::vector<std::string>{L(kLangNumberConnectionsWrittenWithDigits)});
}

}  // namespace
}  // namespace ZORASRV
