/*
 * Draws the monitor's list icons as simple vector shapes at 16, 24 and 32 pixels, all in one
 * QIcon. Each icon is built once per integer key and kept in a function-static map for the rest of
 * the program. ConnImage and FileImage map list image indexes to keys, shapes and colours, and any
 * index they do not name falls to a default.
 */
#include "admin/monitor/monitor_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <map>

namespace ZORASRV {
namespace {

enum class Shape { kDot, kRing, kCross, kArrowDown, kArrowUp };

QIcon Draw(Shape shape, const QColor& colour) {
  QIcon icon;
  for (int size : {16, 24, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The margin is one sixth of the size; at 24 px that is 4 px, which leaves a 16 px box.
    const qreal m = size / 6.0;
    const QRectF box(m, m, size - 2 * m, size - 2 * m);
    // The outline is a darker shade of the fill, and its width grows with the pixmap size.
    painter.setPen(QPen(colour.darker(150), size / 12.0 + 0.5));
    switch (shape) {
      case Shape::kDot:
        painter.setBrush(colour);
        painter.drawEllipse(box);
        break;
      case Shape::kRing:
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
        break;
      case Shape::kCross:
        // The cross replaces the outline pen with a thick round-capped pen in the base colour and
        // uses no fill.
        painter.setPen(QPen(colour, size / 6.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        break;
      case Shape::kArrowDown:
      case Shape::kArrowUp: {
        const bool down = shape == Shape::kArrowDown;
        QPainterPath path;
        const qreal cx = box.center().x();
        const qreal tip = down ? box.bottom() : box.top();
        const qreal base = down ? box.top() : box.bottom();
        const qreal mid = box.center().y();
        // The arrow runs from its tip to both edges at the middle line, then along a shaft one
        // fifth of the box width on each side of the centre.
        path.moveTo(cx, tip);
        path.lineTo(box.left(), mid);
        path.lineTo(cx - box.width() / 5, mid);
        path.lineTo(cx - box.width() / 5, base);
        path.lineTo(cx + box.width() / 5, base);
        path.lineTo(cx + box.width() / 5, mid);
        path.lineTo(box.right(), mid);
        path.closeSubpath();
        painter.setBrush(colour);
        painter.drawPath(path);
        break;
      }
    }
    icon.addPixmap(pixmap);
  }
  return icon;
}

const QIcon& Cached(int key, Shape shape, const QColor& colour) {
  // Lookup is by key only, so the shape and colour passed for a key matter only the first time
  // that key is drawn.
  static std::map<int, QIcon> icons;
  auto found = icons.find(key);
  if (found == icons.end()) found = icons.emplace(key, Draw(shape, colour)).first;
  return found->second;
}

}  // namespace

// Indexes 1 and any value not listed share key 1.
QIcon ConnImage(int index) {
  switch (index) {
    case 2: return Cached(2, Shape::kDot, QColor(0xf0, 0xa0, 0x20));
    case 3: return Cached(3, Shape::kRing, QColor(0x80, 0x80, 0x80));
    case 4: return Cached(4, Shape::kCross, QColor(0xc0, 0x30, 0x30));
    default: return Cached(1, Shape::kDot, QColor(0x2e, 0xa0, 0x43));
  }
}

// Index 0 and any value not listed get the down arrow; keys 10 to 12 do not collide with the
// connection keys 1 to 4.
QIcon FileImage(int index) {
  switch (index) {
    case 1: return Cached(11, Shape::kArrowUp, QColor(0x30, 0x70, 0xc0));
    case 2: return Cached(12, Shape::kCross, QColor(0xc0, 0x30, 0x30));
    default: return Cached(10, Shape::kArrowDown, QColor(0x2e, 0xa0, 0x43));
  }
}

}  // namespace ZORASRV
