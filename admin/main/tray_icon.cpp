/*
 * Wraps a tray icon that it owns as a child and passes double-clicks to the restore callback. It
 * caches the image index and tooltip, so SetState touches the icon only on a change.
 */
#include "admin/main/tray_icon.h"

#include <QString>
#include <QSystemTrayIcon>

#include "admin/main/app_icons.h"

namespace ZORASRV {

TTrayIcon::TTrayIcon(QMenu* menu, std::function<void()> onRestore, QObject* parent)
    : QObject(parent), onRestore_(std::move(onRestore)) {
  icon_ = new QSystemTrayIcon(this);
  icon_->setContextMenu(menu);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick && onRestore_) onRestore_();
  });
  // imageIndex_ starts at -1, so this call always sets image 1; the empty hint equals hint_, so no
  // tooltip is set.
  SetState(1, std::string());
  icon_->show();
}

TTrayIcon::~TTrayIcon() = default;

bool TTrayIcon::Available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TTrayIcon::SetState(int imageIndex, const std::string& hint) {
  if (imageIndex != imageIndex_) {
    imageIndex_ = imageIndex;
    icon_->setIcon(TrayStateIcon(imageIndex));
  }
  if (hint != hint_) {
    hint_ = hint;
    icon_->setToolTip(QString::fromStdString(hint));
  }
}

}  // namespace ZORASRV
