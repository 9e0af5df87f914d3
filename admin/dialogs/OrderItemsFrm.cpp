/*
 * Implements the rule list editor dialog. The constructor has the list editor build each new item
 * through MakeItem, which runs the opener's validator on the edit box text, writes the tidied text
 * back, and then either hands it to the list or refuses it with a message box. Choosing a list
 * item copies it into the edit box. OK closes only once the editor has settled any text typed but
 * not added. The static validators share one shape: trim, refuse empty text silently, demand a
 * leading sign, then check what follows.
 */
#include "admin/dialogs/OrderItemsFrm.h"

#include "admin/base/lang_names.h"

#include <QLineEdit>

#include "admin/dialogs/dialog_keys.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/ordered_list_editor.h"
#include "platform/text/ipv4_pattern.h"
#include "ui_OrderItemsFrm.h"

namespace ZORASRV {
namespace {

// Precondition: text is not empty. Every caller trims and returns early on empty text before
// calling this, since it reads text[0] unchecked.
bool Signed(const std::string& text) { return text[0] == '+' || text[0] == '-'; }

}  // namespace

TOrderItemsForm::TOrderItemsForm(QWidget* owner) : TBaseDialog(owner), ui_(std::make_unique<Ui::OrderItemsFrm>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  SetUpDialog(ui_->ButtonOK, ui_->ButtonCancel);
  KeepFieldsOnOneLine(this);
  // The rule typed joins the list only through Add or Replace.
  KeepEnterInDialog(this, ui_->ButtonOK);
  // The floor is 340 by 260, grown to whatever the laid-out form needs.
  setMinimumSize(QSize(340, 260).expandedTo(minimumSizeHint()));
  // The editor asks this maker for the item on Add or Replace; an empty optional leaves the list
  // unchanged.
  ui_->ItemsEditor->SetItemMaker([this] { return MakeItem(); });
  ui_->ItemsEditor->WatchFields({ui_->ItemEdit});
  connect(ui_->ItemsEditor, &TOrderedListEditor::itemChosen, this, [this](int, const QString& text) {
    // Compared first, so an item whose text already fills the box is not written into it again.
    if (ui_->ItemEdit->text() != text) ui_->ItemEdit->setText(text);
  });
}

TOrderItemsForm::~TOrderItemsForm() = default;

void TOrderItemsForm::accept() {
  // False keeps the dialog open, as when the pending rule is answered Yes but then refused by the
  // validator.
  if (ui_->ItemsEditor->SettlePendingEntry()) QDialog::accept();
}

void TOrderItemsForm::Setup(const std::string& title, const std::string& hint, Validator validator) {
  setWindowTitle(ToQ(title));
  ui_->HintText->setText(ToQ(hint));
  // Setup may be called again to swap the validator. A null one makes MakeItem take the text
  // exactly as typed, blanks included.
  validator_ = std::move(validator);
}

void TOrderItemsForm::SetItems(const std::vector<std::string>& items) { ui_->ItemsEditor->SetItems(items); }

std::vector<std::string> TOrderItemsForm::Items() const { return ui_->ItemsEditor->Items(); }

QLineEdit* TOrderItemsForm::ItemEdit() const { return ui_->ItemEdit; }

TOrderedListEditor* TOrderItemsForm::Editor() const { return ui_->ItemsEditor; }

std::optional<std::string> TOrderItemsForm::MakeItem() {
  std::string text = FromQ(ui_->ItemEdit->text());
  if (validator_) {
    std::string message;
    bool accepted = validator_(text, message);
    ui_->ItemEdit->setText(ToQ(text));
    if (!accepted) {
      // An empty message is a silent refusal, the case of empty text.
      if (!message.empty()) ShowMessageBox(this, LangUtf8(kLangError), message, TBoxIcon::kError);
      return std::nullopt;
    }
  }
  return text;
}

bool TOrderItemsForm::ValidateIpRule(std::string& text, std::string& message) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  if (!Signed(text)) {
    message = LangUtf8(kLangRuleBeginsWith);
    return false;
  }
  // The engine reads what follows the sign as an address pattern and drops
  // or bends a rule it cannot read as written: such a rule is refused here.
  const std::string_view rest = std::string_view(text).substr(1);
  // "+1" leaves rest "1", one character, and is refused; "+12" leaves "12" and passes if the
  // pattern check accepts it.
  if (rest.size() < 2 || !platform::text::IsExactIpv4Pattern(rest)) {
    message = LangUtf8(kLangAddressUpFourPartsJoined);
    return false;
  }
  return true;
}

bool TOrderItemsForm::ValidateLogIpRule(std::string& text, std::string& message) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  if (!Signed(text)) {
    message = LangUtf8(kLangLogRuleBeginsWithLog);
    return false;
  }
  // The sign check above only chooses the log message. ValidateIpRule then trims again, which
  // changes nothing, and checks the rest.
  return ValidateIpRule(text, message);
}

bool TOrderItemsForm::ValidatePathRule(std::string& text, std::string& message) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  if (!Signed(text)) {
    message = LangUtf8(kLangRuleBeginsWith);
    return false;
  }
  // A sign alone is a rule the engine drops.
  if (text.size() < 2) {
    message = LangUtf8(kLangAfterSignComesFileName);
    return false;
  }
  return true;
}

bool TOrderItemsForm::ValidateNotEmpty(std::string& text, std::string&) {
  text = TrimBlanks(text);
  return !text.empty();
}

}  // namespace ZORASRV
