/*
 * Tests the rule list editor. A table of typed texts fixes, for each validator, the verdict, the
 * text left after tidying and the message. Fixture tests drive a form holding ValidateIpRule and
 * three rules through the editor's Add and Choose and through OK. TMessageBoxRecorder records
 * every message box shown and answers questions with its answer field, so the tests can check
 * captions, texts, icons and buttons. FillTestLanguage loads the language, so L(key) gives the
 * text each message key should produce.
 */
#include "admin/dialogs/OrderItemsFrm.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include "admin/base/lang_names.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/dialogs_testing.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/ordered_list_editor.h"

namespace ZORASRV {
namespace {

using testing::L;
using Items = std::vector<std::string>;

// Each case names a validator, the text typed, whether it is accepted, the text left in the
// argument after the call and the message; the typed text labels any failure.
TEST(RuleValidatorsTest, JudgeAndTidyAsDesigned) {
  using V = bool (*)(std::string&, std::string&);
  const V ip = TOrderItemsForm::ValidateIpRule;
  const V log = TOrderItemsForm::ValidateLogIpRule;
  const V path = TOrderItemsForm::ValidatePathRule;
  const V any = TOrderItemsForm::ValidateNotEmpty;
  // tidied is checked even for refused texts, because the validators trim before they refuse: " -
  // " is left as "-".
  struct Case {
    V validator;
    std::string typed;
    bool accepted;
    std::string tidied;
    std::string message;
  } cases[] = {
      {ip, "+192.168.1.*", true, "+192.168.1.*", ""},
      {ip, "-10.0.0.0/8", true, "-10.0.0.0/8", ""},
      {ip, "  +127.0.0.1 \t", true, "+127.0.0.1", ""},
      {ip, "", false, "", ""},
      {ip, "   ", false, "", ""},
      {ip, "192.168.1.1", false, "192.168.1.1", L(kLangRuleBeginsWith)},
      {ip, "+1", false, "+1", L(kLangAddressUpFourPartsJoined)},
      {ip, "+12", true, "+12", ""},
      {ip, "+192.168.a.1", false, "+192.168.a.1", L(kLangAddressUpFourPartsJoined)},
      {ip, "+1..2", false, "+1..2", L(kLangAddressUpFourPartsJoined)},
      {ip, "+1.**", false, "+1.**", L(kLangAddressUpFourPartsJoined)},
      {ip, "+1//8", false, "+1//8", L(kLangAddressUpFourPartsJoined)},
      {ip, "+1+2", false, "+1+2", L(kLangAddressUpFourPartsJoined)},
      // What the engine would drop, or read otherwise than written.
      {ip, "-127.0.0.256", false, "-127.0.0.256", L(kLangAddressUpFourPartsJoined)},
      {ip, "-1.2.3.4.5", false, "-1.2.3.4.5", L(kLangAddressUpFourPartsJoined)},
      {ip, "-10.0.0.0/33", false, "-10.0.0.0/33", L(kLangAddressUpFourPartsJoined)},
      {ip, "+.5", true, "+.5", ""},
      {log, "192.168.1.1", false, "192.168.1.1", L(kLangLogRuleBeginsWithLog)},
      {log, "+192.168.x.1", false, "+192.168.x.1", L(kLangAddressUpFourPartsJoined)},
      {log, "-10.*", true, "-10.*", ""},
      {log, "", false, "", ""},
      {path, "+*.zip", true, "+*.zip", ""},
      {path, "-a&b<c>d'e\"f", true, "-a&b<c>d'e\"f", ""},
      {path, "*.exe", false, "*.exe", L(kLangRuleBeginsWith)},
      {path, " ", false, "", ""},
      {path, " - ", false, "-", L(kLangAfterSignComesFileName)},
      {any, "  readme.txt ", true, "readme.txt", ""},
      {any, "   ", false, "", ""},
  };
  // The language is filled before any validator runs, since every message is read through it.
  testing::FillTestLanguage();
  for (const Case& c : cases) {
    std::string text = c.typed;
    std::string message;
    EXPECT_EQ(c.validator(text, message), c.accepted) << c.typed;
    EXPECT_EQ(text, c.tidied) << c.typed;
    EXPECT_EQ(message, c.message) << c.typed;
  }
}

class OrderItemsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FillTestLanguage();
    form = std::make_unique<TOrderItemsForm>();
    // Every fixture form checks IP rules and starts with three known items, so the tests can
    // predict where inserts land.
    form->Setup("Title", "Hint", TOrderItemsForm::ValidateIpRule);
    form->SetItems({"+1.1.1.1", "-2.2.2.2", "+3.3.3.3"});
  }
  std::unique_ptr<TOrderItemsForm> form;
  // The recorder lives for the whole test, so boxes from the extra forms made inside a test are
  // captured too.
  TMessageBoxRecorder boxes;
};

TEST_F(OrderItemsFormTest, ShowsTheOpenersTitleHintAndItems) {
  EXPECT_EQ(form->windowTitle(), "Title");
  EXPECT_EQ(form->findChild<QLabel*>("HintText")->text(), "Hint");
  EXPECT_EQ(form->Editor()->ListForTesting()->count(), 3);
  EXPECT_EQ(FromQ(form->findChild<QPushButton*>("ButtonOK")->text()), L(kLangOk));
  EXPECT_EQ(FromQ(form->findChild<QPushButton*>("ButtonCancel")->text()), L(kLangCancel));
  // The constructor sets 340 by 260 as a floor; these checks leave slack below it.
  EXPECT_GE(form->minimumWidth(), 300);
  EXPECT_GE(form->minimumHeight(), 240);
}

TEST_F(OrderItemsFormTest, AddChecksTrimsAndInsertsBeforeTheSelection) {
  form->ItemEdit()->setText("  +4.4.4.*  ");
  form->Editor()->Choose(2);
  EXPECT_EQ(form->ItemEdit()->text(), "+3.3.3.3") << "choosing an item shows it";
  form->ItemEdit()->setText("  +4.4.4.*  ");
  EXPECT_TRUE(form->Editor()->Add());
  EXPECT_EQ(form->Items(), (Items{"+1.1.1.1", "-2.2.2.2", "+4.4.4.*", "+3.3.3.3"}));
  // The box keeps the trimmed text after the add.
  EXPECT_EQ(form->ItemEdit()->text(), "+4.4.4.*");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(OrderItemsFormTest, ARefusedRuleShowsItsMessageAndKeepsTheTrimmedText) {
  form->ItemEdit()->setText(" 5.5.5.5 ");
  // Refused for lack of a sign once trimmed; the list keeps its three items.
  EXPECT_FALSE(form->Editor()->Add());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, L(kLangError));
  EXPECT_EQ(boxes.boxes[0].text, L(kLangRuleBeginsWith));
  EXPECT_EQ(boxes.boxes[0].icon, TBoxIcon::kError);
  EXPECT_EQ(form->ItemEdit()->text(), "5.5.5.5");
  EXPECT_EQ(form->Items().size(), 3u);
  form->ItemEdit()->setText("   ");
  EXPECT_FALSE(form->Editor()->Add());
  // Blank text trims to empty and is refused without a second box.
  EXPECT_EQ(boxes.boxes.size(), 1u) << "an empty text is refused silently";
}

// A rule typed but not added ("+" never pressed) was dropped without a
// word by OK: OK asks first. Yes adds it and closes; a rule refused then
// keeps the dialog open; No closes without it. Nothing typed, or the fields
// showing a chosen rule, asks nothing.
TEST_F(OrderItemsFormTest, OkAsksAboutARuleTypedButNotAdded) {
  // Saved so that the later forms start from the same three items.
  const Items before = form->Items();
  form->ItemEdit()->setText("-10.0.0.0/8");
  // Until answer is set to false, the recorder answers the question Yes: the pending rule is
  // appended and the dialog accepts.
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->Items().back(), "-10.0.0.0/8");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, L(kLangFieldsHoldEntryThatHas));
  EXPECT_EQ(boxes.boxes[0].buttons, TBoxButtons::kYesNoCancel);

  TOrderItemsForm typo;
  typo.Setup("t", "h", TOrderItemsForm::ValidateIpRule);
  typo.SetItems(before);
  typo.ItemEdit()->setText("-127.0.0.256");
  // Yes leads to the validator, which refuses the address and shows its message; OK then leaves
  // the dialog open.
  typo.accept();
  EXPECT_NE(typo.result(), QDialog::Accepted) << "the refused rule keeps the dialog open";
  EXPECT_EQ(testing::BoxTexts(boxes).back(), L(kLangAddressUpFourPartsJoined));

  // From here the question is answered No: the typed rule is dropped and OK closes.
  boxes.answer = false;
  TOrderItemsForm dropped;
  // This form gets no Setup and so has no validator; only the No answer decides.
  dropped.SetItems(before);
  dropped.ItemEdit()->setText("+5.5.5.5");
  dropped.accept();
  EXPECT_EQ(dropped.result(), QDialog::Accepted);
  EXPECT_EQ(dropped.Items(), before);

  boxes.boxes.clear();
  TOrderItemsForm chosen;
  chosen.SetItems(before);
  // Choosing a rule fills the box with that rule, which counts as no pending entry.
  chosen.Editor()->Choose(1);
  chosen.accept();
  TOrderItemsForm untouched;
  // A fresh form with an empty box asks nothing either, so no boxes are recorded.
  untouched.accept();
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(OrderItemsFormTest, WithoutValidatorEveryTextIsTaken) {
  // With a null validator nothing is trimmed or checked.
  form->Setup("t", "h", nullptr);
  form->ItemEdit()->setText(" any text ");
  EXPECT_TRUE(form->Editor()->Add());
  EXPECT_EQ(form->Items().back(), " any text ");
}

}  // namespace
}  // namespace ZORASRV
