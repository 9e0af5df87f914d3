#pragma once

// TWrappingRow: the statistics panels below the connection list, side by
// side while the window is wide enough, and wrapped onto further rows where
// it is not (a window of 700 by 450): a panel never gets less than its
// minimum width, so its captions stay whole, and the area around the row
// scrolls instead of cutting them. In one row it lays out as a QHBoxLayout
// would: every panel as high as the row, the last one taking the width
// the others leave. Wrapped, each row is as high as its highest panel, the
// last row taking the height left, and the last panel of each row its
// width left.

#include <QLayout>
#include <QList>

namespace ZORASRV {

class TWrappingRow : public QLayout {
 public:
  explicit TWrappingRow(QWidget* parent = nullptr);
  ~TWrappingRow() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in |rect| (only measures when |place| is false); the
  // height the rows take.
  int Arrange(const QRect& rect, bool place) const;
  int Gap() const;

  QList<QLayoutItem*> items_;
};

}  // namespace ZORASRV
