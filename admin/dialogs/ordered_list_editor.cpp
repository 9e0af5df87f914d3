/*
 * Shows a TOrderedItems in a list widget with five icon buttons; the contents and the selection
 * live in items_, and the widget only mirrors them. Button clicks and row choices edit items_,
 * then Show repaints the widget. itemChosen hands a picked item to the owner to fill its fields,
 * and itemsChanged reports each edit that really changed the list. New or replacement text comes
 * from maker_, which composes it from the watched fields. pending_ records whether those fields
 * were edited since the last add, replace or choice, so SettlePendingEntry can ask before that
 * entry is lost.
 */
#include "admin/dialogs/ordered_list_editor.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "admin/base/lang_names.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/escape_key.h"
#include "admin/dialogs/message_box.h"

namespace ZORASRV {

TOrderedListEditor::TOrderedListEditor(QWidget* parent) : QWidget(parent), list_(new QListWidget) {
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  add_ = NewButton("ButtonAdd", kLangAdd, TGlyph::kAdd);
  replace_ = NewButton("ButtonReplace", kLangReplace, TGlyph::kReplace);
  delete_ = NewButton("ButtonDel", kLangDelete_17, TGlyph::kDelete);
  up_ = NewButton("ButtonUp", kLangMoveUp, TGlyph::kUp);
  down_ = NewButton("ButtonDown", kLangMoveDown, TGlyph::kDown);
  list_->setObjectName("ItemsListBox");

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  for (QToolButton* button : {add_, replace_, delete_, up_, down_}) buttons->addWidget(button);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(buttons);
  layout->addWidget(list_, 1);

  connect(add_, &QToolButton::clicked, this, [this] { Add(); });
  connect(replace_, &QToolButton::clicked, this, [this] { Replace(); });
  connect(delete_, &QToolButton::clicked, this, [this] { Delete(); });
  connect(up_, &QToolButton::clicked, this, [this] { MoveUp(); });
  connect(down_, &QToolButton::clicked, this, [this] { MoveDown(); });
  // Show sets the current row itself; showing_ keeps that from re-entering Choose, which would
  // repaint and emit itemChosen a second time.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!showing_) Choose(row);
  });
  // currentRowChanged does not fire when the current row is clicked again, so a click chooses
  // directly and refills the fields from that item even after they were edited.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Choose(list_->row(item)); });
}

namespace {

// The glyph of a list button, drawn rather than taken from an icon theme
// that a desktop may not have.
QIcon DrawGlyph(int glyph, const QColor& ink) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(ink);
  switch (glyph) {
    case 0:  // add: a plus
      painter.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
      painter.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
      break;
    case 1: {  // replace: two arrows crossing over
      painter.drawLine(QPointF(2.5, 5), QPointF(11, 5));
      painter.drawLine(QPointF(5, 11), QPointF(13.5, 11));
      painter.drawPolygon(QPolygonF({QPointF(14, 5), QPointF(10, 2), QPointF(10, 8)}));
      painter.drawPolygon(QPolygonF({QPointF(2, 11), QPointF(6, 8), QPointF(6, 14)}));
      break;
    }
    case 2:  // delete: a cross
      painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
      painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
      break;
    case 3:  // up
      painter.drawPolygon(QPolygonF({QPointF(8, 3), QPointF(13.5, 12), QPointF(2.5, 12)}));
      break;
    default:  // down
      painter.drawPolygon(QPolygonF({QPointF(8, 13), QPointF(13.5, 4), QPointF(2.5, 4)}));
      break;
  }
  return QIcon(pixmap);
}

}  // namespace

QToolButton* TOrderedListEditor::NewButton(const char* name, size_t langIndex, TGlyph glyph) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  // The ink is the palette's button text colour when the button is made, so the glyph matches the
  // style then in use.
  button->setIcon(DrawGlyph(static_cast<int>(glyph), palette().color(QPalette::ButtonText)));
  button->setText(Lang(langIndex));
  button->setToolTip(Lang(langIndex));
  // Only the icon shows; the language text is set as both the button text and the tooltip that
  // names the action.
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(true);
  return button;
}

void TOrderedListEditor::WatchFields(const std::vector<QWidget*>& fields) {
  fields_ = fields;
  // Any change counts, a folder put there by a browse button too; filling
  // the fields with a chosen item ends in Choose, which clears it again.
  for (QWidget* field : fields) {
    LeaveOutOfDialogState(field);
    // Only line edits and buttons mark an entry pending; other widget kinds are kept in fields_
    // but never set it.
    if (auto* edit = qobject_cast<QLineEdit*>(field))
      connect(edit, &QLineEdit::textChanged, this, [this] { pending_ = true; });
    else if (auto* box = qobject_cast<QAbstractButton*>(field))
      connect(box, &QAbstractButton::toggled, this, [this] { pending_ = true; });
  }
}

bool TOrderedListEditor::HasPendingEntry() const {
  // A toggled box alone does not count: at least one line edit must hold more than blanks.
  return pending_ && std::any_of(fields_.begin(), fields_.end(), [](QWidget* field) {
           auto* edit = qobject_cast<QLineEdit*>(field);
           return edit != nullptr && !edit->text().trimmed().isEmpty();
         });
}

bool TOrderedListEditor::SettlePendingEntry() {
  // True lets the caller go on; false keeps it where it is. Yes adds the entry, so a maker_ that
  // refuses the fields also answers false.
  if (!HasPendingEntry()) return true;
  switch (AskYesNoCancel(window(), FromQ(window()->windowTitle()), LangUtf8(kLangFieldsHoldEntryThatHas))) {
    case TBoxAnswer::kYes: return Add();
    case TBoxAnswer::kNo: return true;
    case TBoxAnswer::kCancel: return false;
  }
  // Reached only for an answer outside the three cases.
  return false;
}

void TOrderedListEditor::SetItems(const std::vector<std::string>& items) {
  items_.SetItems(items);
  Show();
}

void TOrderedListEditor::Choose(int index) {
  items_.Select(index);
  Show();
  // An index outside the list selects nothing and emits nothing.
  if (items_.Selected() != TOrderedItems::kNone) {
    emit itemChosen(items_.Selected(), ToQ(items_.Items()[items_.Selected()]));
    // Cleared after the signal: the receiver filling the fields sets pending_ through textChanged,
    // and those filled values are not a new entry.
    pending_ = false;
  }
}

bool TOrderedListEditor::Add() {
  // Without a maker, or when it refuses the fields, nothing is added and the pending entry stays
  // pending.
  std::optional<std::string> item = maker_ ? maker_() : std::nullopt;
  if (!item) return false;
  items_.Add(*item);
  pending_ = false;
  Changed(true);
  return true;
}

bool TOrderedListEditor::Replace() {
  // Checked before asking maker_, so no item is composed when there is nothing to replace.
  if (items_.Selected() == TOrderedItems::kNone) return false;
  std::optional<std::string> item = maker_ ? maker_() : std::nullopt;
  if (!item) return false;
  items_.Replace(*item);
  pending_ = false;
  Changed(true);
  return true;
}

bool TOrderedListEditor::Delete() {
  bool changed = items_.Delete();
  // Changed repaints and signals only when the list really changed; false leaves the widget and
  // listeners untouched.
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

// showing_ stays true for the whole repaint so that setCurrentRow below does not call Choose.
void TOrderedListEditor::Show() {
  showing_ = true;
  const std::vector<std::string>& items = items_.Items();
  // A differing count, for example 3 rows against 4 items after an Add, rebuilds the widget;
  // otherwise only rows whose shown text differs are reset and the rest are left alone.
  if (list_->count() != static_cast<int>(items.size())) {
    list_->clear();
    for (const std::string& item : items) list_->addItem(ShownQ(item));
  } else {
    for (int i = 0; i < list_->count(); ++i) {
      QString text = ShownQ(items[i]);
      if (list_->item(i)->text() != text) list_->item(i)->setText(text);
    }
  }
  list_->setCurrentRow(items_.Selected());
  // setCurrentRow with kNone clears the current row; the selection is cleared as well, since the
  // widget tracks it apart from the current row.
  if (items_.Selected() == TOrderedItems::kNone) list_->clearSelection();
  showing_ = false;
}

}  // namespace ZORASRV
