#include "admin/dialogs/dialog_keys.h"

#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include "admin/dialogs/property_grid.h"

namespace ZORASRV {
namespace {

// Enter that reaches the dialog itself was used by no field (a line edit
// hands it on, a list or a pick list ignores it): QDialog would press its
// default button with it.
class TEnterStays : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
      return QObject::eventFilter(watched, event);
    event->accept();
    return true;
  }
};

}  // namespace

void KeepEnterInDialog(QDialog* dialog, QPushButton* ok) {
  dialog->installEventFilter(new TEnterStays(dialog));
  auto* save = new QShortcut(dialog);
  save->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  QObject::connect(save, &QShortcut::activated, ok, [dialog, ok] {
    if (!ok->isEnabled() || !ok->isVisible()) return;
    if (!FinishGridEdit(dialog->focusWidget())) return;
    // Any other field finishes its edit when it loses the focus (an item
    // view's open editor commits then), as a click on OK makes it.
    ok->setFocus(Qt::ShortcutFocusReason);
    ok->click();
  });
}

}  // namespace ZORASRV
