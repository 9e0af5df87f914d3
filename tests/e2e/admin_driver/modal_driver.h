#pragma once

// Drives whatever modal window is open, as a user at the keyboard would:
// scenarios run a dialog modally and, from the event loop it spins, fill in
// and press what they need by the widgets' object names. Message boxes that
// come up on the way are answered and their texts kept for the scenario to
// judge and print. With $ZORA_SCREENSHOT_DIR set, every window and box met
// is saved there as a PNG.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QTimer;

namespace ZORASRV::admin_driver {

class ModalDriver {
 public:
  // |act| is called once with the first modal window whose object name is
  // |windowName| (a QMessageBox never counts); every message box is
  // answered with its default button and its text recorded.
  ModalDriver(QString windowName, std::function<void(QWidget&)> act);
  ~ModalDriver();
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  const QStringList& BoxTexts() const { return boxTexts_; }
  bool Acted() const { return acted_; }

 private:
  void Poll();

  QString windowName_;
  std::function<void(QWidget&)> act_;
  QStringList boxTexts_;
  bool acted_ = false;
  std::unique_ptr<QTimer> timer_;
};

// The widget named |name| below |window|; throws naming it when absent.
template <typename W>
W& Named(QWidget& window, const char* name) {
  W* widget = window.findChild<W*>(name);
  if (widget == nullptr) throw std::runtime_error(std::string("no widget named ") + name);
  return *widget;
}

}  // namespace ZORASRV::admin_driver
