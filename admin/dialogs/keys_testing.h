#pragma once

// Test helpers that press keys as a user does (QTest): the key goes through
// the active window's shortcuts first, then to the focused widget and up.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace ZORASRV::testing {

// Shows |window| as the window the user works in: shortcuts act only in
// the active window.
inline void ShowActive(QWidget& window) {
  window.show();
  QApplication::setActiveWindow(&window);
  QApplication::processEvents();
}

// Types |text| into |field| (its window shown active) and presses |key| there,
// as the user does: the key goes through the window's shortcuts first.
inline void TypeAndPress(QWidget* field, const QString& text, Qt::Key key,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  field->setFocus();
  QLineEdit* edit = qobject_cast<QLineEdit*>(field);
  if (auto* combo = qobject_cast<QComboBox*>(field)) edit = combo->lineEdit();
  if (edit != nullptr && !text.isNull()) {
    edit->selectAll();
    QTest::keyClicks(field, text);
  }
  QTest::keyClick(field, key, modifiers);
}

}  // namespace ZORASRV::testing
