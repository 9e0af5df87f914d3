#include "tests/e2e/admin_driver/modal_driver.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace ZORASRV::admin_driver {
namespace {

// With $ZORA_SCREENSHOT_DIR set, each window met is saved there as
// NAME.png (NAME-2.png ... for later ones of the same name), for a person
// to look at.
void SaveScreenshot(QWidget& window) {
  QString folder = qEnvironmentVariable("ZORA_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QString name = window.objectName().isEmpty() ? window.metaObject()->className() : window.objectName();
  QString path = folder + "/" + name + ".png";
  for (int n = 2; QFileInfo::exists(path); ++n) path = folder + "/" + name + "-" + QString::number(n) + ".png";
  window.grab().save(path);
}

}  // namespace

ModalDriver::ModalDriver(QString windowName, std::function<void(QWidget&)> act)
    : windowName_(std::move(windowName)), act_(std::move(act)), timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { Poll(); });
  timer_->start(20);
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    SaveScreenshot(*box);
    boxTexts_ << box->text();
    QAbstractButton* button = box->defaultButton();
    if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().first();
    if (button != nullptr) button->click();
    return;
  }
  if (!acted_ && modal->objectName() == windowName_) {
    acted_ = true;
    // Queued, not called here: what the act opens modally (a message box)
    // needs this timer to go on firing, and Qt never fires a timer again
    // while its own handler runs.
    SaveScreenshot(*modal);
    QPointer<QWidget> window(modal);
    QMetaObject::invokeMethod(
        modal, [this, window] { if (window) act_(*window); }, Qt::QueuedConnection);
  }
}

}  // namespace ZORASRV::admin_driver
