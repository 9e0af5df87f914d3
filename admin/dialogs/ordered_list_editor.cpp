#include "admin/dialogs/ordered_list_editor.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {

TOrderedListEditor::TOrderedListEditor(QWidget* parent) : QWidget(parent), list_(new QListWidget) {
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  add_ = NewButton(16, QStyle::SP_FileDialogNewFolder);
  replace_ = NewButton(18, QStyle::SP_BrowserReload);
  delete_ = NewButton(17, QStyle::SP_DialogDiscardButton);
  up_ = NewButton(19, QStyle::SP_ArrowUp);
  down_ = NewButton(20, QStyle::SP_ArrowDown);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  for (QPushButton* button : {add_, replace_, delete_, up_, down_}) buttons->addWidget(button);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(buttons);
  layout->addWidget(list_, 1);

  connect(add_, &QPushButton::clicked, this, [this] { Add(); });
  connect(replace_, &QPushButton::clicked, this, [this] { Replace(); });
  connect(delete_, &QPushButton::clicked, this, [this] { Delete(); });
  connect(up_, &QPushButton::clicked, this, [this] { MoveUp(); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveDown(); });
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!showing_) Choose(row);
  });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Choose(list_->row(item)); });
}

QPushButton* TOrderedListEditor::NewButton(size_t langIndex, int icon) {
  auto* button = new QPushButton(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)), Lang(langIndex));
  button->setToolTip(Lang(langIndex));
  button->setAutoDefault(false);
  return button;
}

void TOrderedListEditor::SetItems(const std::vector<std::string>& items) {
  items_.SetItems(items);
  Show();
}

void TOrderedListEditor::Choose(int index) {
  items_.Select(index);
  Show();
  if (items_.Selected() != TOrderedItems::kNone) {
    emit itemChosen(items_.Selected(), ToQ(items_.Items()[items_.Selected()]));
  }
}

bool TOrderedListEditor::Add() {
  std::optional<std::string> item = maker_ ? maker_() : std::nullopt;
  if (!item) return false;
  items_.Add(*item);
  Changed(true);
  return true;
}

bool TOrderedListEditor::Replace() {
  if (items_.Selected() == TOrderedItems::kNone) return false;
  std::optional<std::string> item = maker_ ? maker_() : std::nullopt;
  if (!item) return false;
  items_.Replace(*item);
  Changed(true);
  return true;
}

bool TOrderedListEditor::Delete() {
  bool changed = items_.Delete();
  Changed(changed);
  return changed;
}

bool TOrderedListEditor::MoveUp() {
  bool changed = items_.MoveUp();
  Changed(changed);
  return changed;
}

bool TOrderedListEditor::MoveDown() {
  bool changed = items_.MoveDown();
  Changed(changed);
  return changed;
}

void TOrderedListEditor::Changed(bool changed) {
  if (!changed) return;
  Show();
  emit itemsChanged();
}

void TOrderedListEditor::Show() {
  showing_ = true;
  const std::vector<std::string>& items = items_.Items();
  if (list_->count() != static_cast<int>(items.size())) {
    list_->clear();
    for (const std::string& item : items) list_->addItem(ToQ(item));
  } else {
    for (int i = 0; i < list_->count(); ++i) {
      QString text = ToQ(items[i]);
      if (list_->item(i)->text() != text) list_->item(i)->setText(text);
    }
  }
  list_->setCurrentRow(items_.Selected());
  if (items_.Selected() == TOrderedItems::kNone) list_->clearSelection();
  showing_ = false;
}

}  // namespace ZORASRV
