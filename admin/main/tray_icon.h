#pragma once

// TTrayIcon: the main window's icon in the desktop's notification area,
// with its hint and its menu (restore, start, stop, exit, stop and exit). A
// double-click restores the window. Where the desktop has no notification
// area there is no icon: the window then minimises to the task bar as any
// other, and the hint is only kept.

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace ZORASRV {

// The hint as the tray shows it: its first 127 characters on a shell of
// version 5.0 or later (|shellVersion| major << 16 | minor), else 63.
std::string CutTrayHint(const std::string& hint, uint32_t shellVersion);

class TTrayIcon : public QObject {
  Q_OBJECT

 public:
  // |menu| becomes the icon's menu (not owned); |onRestore| runs on a
  // double-click.
  TTrayIcon(QMenu* menu, std::function<void()> onRestore, QObject* parent = nullptr);
  ~TTrayIcon() override;

  // Whether an icon is shown, i.e. minimising hides the window.
  bool Available() const { return icon_ != nullptr; }
  // Sets the image and the hint (already cut) when they differ.
  void SetState(int imageIndex, const std::string& hint);
  const std::string& Hint() const { return hint_; }
  int ImageIndex() const { return imageIndex_; }

 private:
  QSystemTrayIcon* icon_ = nullptr;
  std::function<void()> onRestore_;
  std::string hint_;
  int imageIndex_ = -1;
};

}  // namespace ZORASRV
