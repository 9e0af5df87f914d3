#pragma once

// TTrayIcon: the main window's icon in the desktop's notification area,
// with its hint and its menu (restore, start, stop, exit, stop and exit). A
// double-click restores the window. The icon is always made and shown: it
// appears when a notification area comes (also one started after the
// program) and goes with it. While there is none, the window minimises to
// the task bar as any other.

#include <QObject>

#include <functional>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace ZORASRV {

class TTrayIcon : public QObject {
  Q_OBJECT

 public:
  // |menu| becomes the icon's menu (not owned); |onRestore| runs on a
  // double-click.
  TTrayIcon(QMenu* menu, std::function<void()> onRestore, QObject* parent = nullptr);
  ~TTrayIcon() override;

  // Whether the desktop has a notification area now, i.e. the icon is
  // shown there and minimising hides the window.
  bool Available() const;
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
