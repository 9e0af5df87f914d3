/*
 * Runs the traffic item dialog around an ordered list editor. The editor calls FormItem whenever
 * Add or Replace needs an item from the three fields, and reports each chosen line, which ShowItem
 * splits back into the fields. FormItem tidies the fields and refuses, with a box, anything the
 * engine would read otherwise. It joins an accepted item as traffic, duration and directory,
 * separated by commas. OK closes the dialog only once the editor has settled an item that was
 * typed but not added.
 */
#include "admin/dialogs/BoundItemsFrm.h"

#include <QLineEdit>
#include <QToolButton>

#include <array>

#include "admin/base/field_checks.h"
#include "admin/base/lang_names.h"
#include "admin/base/number_text.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_keys.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/file_pickers.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/path_rows.h"
#include "admin/dialogs/ordered_list_editor.h"
#include "admin/dialogs/property_grid.h"
#include "ui_BoundItemsFrm.h"

namespace ZORASRV {

TBoundItemsForm::TBoundItemsForm(QWidget* owner) : TBaseDialog(owner), ui_(std::make_unique<Ui::BoundItemsFrm>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  SetUpDialog(ui_->ButtonOK, ui_->ButtonCancel);
  KeepFieldsOnOneLine(this);
  KeepNamesAsTyped({ui_->DirEdit});
  // The item typed joins the list only through Add or Replace.
  KeepEnterInDialog(this, ui_->ButtonOK);
  ui_->DirLabel->setText(Lang(kLangDirectory));
  ui_->TrafficLabel->setText(Lang(kLangTrafficMb));
  ui_->DurationLabel->setText(Lang(kLangPeriodMinutes));
  // Each number field takes at most 8 characters.
  ui_->TrafficEdit->setValidator(new TLineValidator(8, ui_->TrafficEdit));
  ui_->DurationEdit->setValidator(new TLineValidator(8, ui_->DurationEdit));
  setMinimumSize(QSize(380, 320).expandedTo(minimumSizeHint()));
  ui_->ItemsEditor->SetItemMaker([this] { return FormItem(); });
  ui_->ItemsEditor->WatchFields({ui_->DirEdit, ui_->TrafficEdit, ui_->DurationEdit});
  connect(ui_->ItemsEditor, &TOrderedListEditor::itemChosen, this,
          [this](int, const QString& text) { ShowItem(FromQ(text)); });
  connect(ui_->BrowseButton, &QToolButton::clicked, this, [this] {
    std::string folder = BrowseForFolder(this);
    // An empty folder name leaves the directory field as it was.
    if (!folder.empty()) ui_->DirEdit->setText(ToQ(folder));
  });
}

TBoundItemsForm::~TBoundItemsForm() = default;

void TBoundItemsForm::accept() {
  // While SettlePendingEntry gives false, the dialog stays open.
  if (ui_->ItemsEditor->SettlePendingEntry()) QDialog::accept();
}

void TBoundItemsForm::SetItems(const std::vector<std::string>& items) { ui_->ItemsEditor->SetItems(items); }

std::vector<std::string> TBoundItemsForm::Items() const { return ui_->ItemsEditor->Items(); }

std::optional<std::string> TBoundItemsForm::FormItem() {
  std::string dir = TrimBlanks(FromQ(ui_->DirEdit->text()));
  // The trimmed directory is written back before any check, so even a refused entry shows it
  // tidied: "  /srv/x y  " becomes "/srv/x y".
  ui_->DirEdit->setText(ToQ(dir));
  // An empty directory gives nullopt with no box.
  if (dir.empty()) return std::nullopt;
  if (std::optional<std::string> refusal = PathFieldRefusal(dir)) return Refuse(*refusal);
  // The engine reads the item as it reads its other directories: one that
  // is not a full path names nothing, and an item with 0 is left out.
  if (!dir.starts_with('/')) return Refuse(LangUtf8(kLangDirectoryFullPathBeginningWith_496));
  // Each number is checked against UINT32_MAX and tidied in place: "007" becomes "7", and an empty
  // field ends as "0". The first refused field ends the whole item with its box.
  std::string numbers[2] = {FromQ(ui_->TrafficEdit->text()), FromQ(ui_->DurationEdit->text())};
  for (std::string& number : numbers) {
    if (std::optional<std::string> refusal = CheckWholeNumber(number, UINT32_MAX)) return Refuse(*refusal);
    if (number == "0") return Refuse(LangUtf8(kLangTrafficPeriodAreAtLeast));
  }
  ui_->TrafficEdit->setText(ToQ(numbers[0]));
  ui_->DurationEdit->setText(ToQ(numbers[1]));
  // For example, "7", "60" and "/srv/x y" join as "7,60,/srv/x y".
  return numbers[0] + "," + numbers[1] + "," + dir;
}

std::nullopt_t TBoundItemsForm::Refuse(const std::string& word) {
  ShowMessageBox(this, LangUtf8(kLangError), word, TBoxIcon::kError);
  return std::nullopt;
}

void TBoundItemsForm::ShowItem(const std::string& item) {
  // Items this dialog writes always begin with two numbers; anything else
  // shows 0 for what is missing.
  std::array<uint32_t, 2> numbers{0, 0};
  ScanUIntList(item, numbers);
  ui_->TrafficEdit->setText(QString::number(numbers[0]));
  ui_->DurationEdit->setText(QString::number(numbers[1]));
  // The directory is everything after the second comma, so commas inside it survive:
  // "1,2,/srv/a,b" shows "/srv/a,b". A line with fewer than two commas shows an empty directory.
  size_t first = item.find(',');
  size_t second = first == std::string::npos ? first : item.find(',', first + 1);
  ui_->DirEdit->setText(second == std::string::npos ? QString() : ToQ(item.substr(second + 1)));
}

QLineEdit* TBoundItemsForm::DirEdit() const { return ui_->DirEdit; }
QLineEdit* TBoundItemsForm::TrafficEdit() const { return ui_->TrafficEdit; }
QLineEdit* TBoundItemsForm::DurationEdit() const { return ui_->DurationEdit; }
QToolButton* TBoundItemsForm::BrowseButton() const { return ui_->BrowseButton; }
TOrderedListEditor* TBoundItemsForm::Editor() const { return ui_->ItemsEditor; }

}  // namespace ZORASRV
