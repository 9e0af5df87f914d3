/*
 * Paints the program's icons at run time: round lamps in four sizes for the tray states and the
 * window, and the style's standard icons for the tree.
 */
#include "admin/main/app_icons.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace ZORASRV {

namespace {

// A round lamp of |color| with a darker rim.
QIcon Lamp(const QColor& color) {
  QIcon icon;
  for (int size : {16, 22, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen width grows with size: at 16 it is 16/12 + 0.5, about 1.83.
    painter.setPen(QPen(color.darker(160), size / 12.0 + 0.5));
    painter.setBrush(color);
    // At 16 the margin is 2, so the lamp is 12 by 12 with its corner at (2, 2).
    const qreal margin = size / 8.0;
    painter.drawEllipse(QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

std::vector<QIcon> ConfigTreeIcons() {
  QStyle* style = QApplication::style();
  return {style->standardIcon(QStyle::SP_ComputerIcon), style->standardIcon(QStyle::SP_FileIcon),
          style->standardIcon(QStyle::SP_DirIcon)};
}

QIcon TrayStateIcon(int imageIndex) {
  // Indexes 0 and 2 get their own colors; any other index, 1 included, gets the third.
  switch (imageIndex) {
    case 0: return Lamp(QColor(0x2e, 0xa0, 0x43));
    case 2: return Lamp(QColor(0xf0, 0xa0, 0x20));
    default: return Lamp(QColor(0x9a, 0x9a, 0x9a));
  }
}

QIcon ProgramIcon() { return TrayStateIcon(0); }

}  // namespace ZORASRV
