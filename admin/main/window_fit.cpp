/*
 * Clamps a stored window geometry so that its frame lies inside a screen's work area.
 */
#include "admin/main/window_fit.h"

#include <algorithm>

namespace ZORASRV {

QRect FitToArea(const QRect& stored, const QMargins& frame, const QRect& area, const QSize& least) {
  const int frameWidth = frame.left() + frame.right();
  const int frameHeight = frame.top() + frame.bottom();
  const int width = std::max(std::min(stored.width(), area.width() - frameWidth), least.width());
  const int height = std::max(std::min(stored.height(), area.height() - frameHeight), least.height());
  // area.right() + 1 is the first column past the area; taking away the framed width gives the
  // rightmost x that keeps the frame inside. The left clamp comes after it and wins when the
  // window is wider.
  int x = std::min(stored.x(), area.right() + 1 - (width + frameWidth));
  int y = std::min(stored.y(), area.bottom() + 1 - (height + frameHeight));
  x = std::max(x, area.left());
  y = std::max(y, area.top());
  return QRect(x, y, width, height);
}

}  // namespace ZORASRV
