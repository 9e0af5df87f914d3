#pragma once

// TElidedLabel: a one-line label that never widens its window, the status
// bar's hint panel: a text longer than the room it has (a systemctl
// failure, an engine's word) ends in an ellipsis where the room ends, and
// its tool tip shows it whole. Set its text as any label's.

#include <QLabel>

namespace ZORASRV {

class TElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  // As high as a line, as wide as an ellipsis: its text never asks for
  // room.
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  // What it shows of its text in the room it has now.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool Elided() const;
};

}  // namespace ZORASRV
