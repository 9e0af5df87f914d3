#pragma once

// TOrderItemsForm: the rule list editor, a small modal dialog in which the
// user edits an ordered list of one-line items: the IP access rules of the
// server, a user and a group, the IP rules of the file and screen logs, the
// server's free files and the upload-access rules of users and groups. It
// knows nothing of what its items mean: the opener gives it a title, a
// hint, the items and, optionally, a validator that checks (and may tidy)
// the typed text before Add or Replace puts it in the list.
//
// How an opener uses it:
//   TOrderItemsForm form(owner);
//   form.Setup(title, hint, TOrderItemsForm::ValidateIpRule);
//   form.SetItems(current);
//   if (RunModal(form) == QDialog::Accepted) current = form.Items();
// Cancel leaves the opener's list as it was.


#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/dialogs/base_dialog.h"

class QLineEdit;

namespace Ui {
class OrderItemsFrm;
}

namespace ZORASRV {

class TOrderedListEditor;

class TOrderItemsForm : public TBaseDialog {
  Q_OBJECT

 public:
  // Checks the typed text, which it may tidy in place; false refuses, with
  // |message| shown to the user when it is not empty.
  using Validator = std::function<bool(std::string& text, std::string& message)>;

  explicit TOrderItemsForm(QWidget* owner = nullptr);
  ~TOrderItemsForm() override;

  // The caption, the hint above the edit box and the validator (none: every
  // text is taken as typed).
  void Setup(const std::string& title, const std::string& hint, Validator validator);
  void SetItems(const std::vector<std::string>& items);
  std::vector<std::string> Items() const;

  // OK: a rule typed but not added is asked about first
  // (TOrderedListEditor::SettlePendingEntry).
  void accept() override;

  QLineEdit* ItemEdit() const;
  TOrderedListEditor* Editor() const;

  // The validators. Each first trims the text (blanks and control
  // characters at both ends); an empty text is refused without a message.
  // IP rules of the server, users and groups: a "+" or "-" (else
  // kLangRuleBeginsWith), then at least two characters of an address
  // pattern the engine reads just as it is written
  // (platform/text/ipv4_pattern.h, IsExactIpv4Pattern; else
  // kLangAddressUpFourPartsJoined): "-127.0.0.256", which the engine would
  // drop, is refused.
  static bool ValidateIpRule(std::string& text, std::string& message);
  // IP rules of the logs: as ValidateIpRule, a missing sign refused with
  // kLangLogRuleBeginsWithLog.
  static bool ValidateLogIpRule(std::string& text, std::string& message);
  // Upload-access rules: a "+" or "-" first (else kLangRuleBeginsWith),
  // then the name or pattern (else kLangAfterSignComesFileName).
  static bool ValidatePathRule(std::string& text, std::string& message);
  // Free files: any text that is not empty.
  static bool ValidateNotEmpty(std::string& text, std::string& message);

 private:
  std::optional<std::string> MakeItem();

  std::unique_ptr<Ui::OrderItemsFrm> ui_;
  Validator validator_;
};

}  // namespace ZORASRV
