#pragma once

// Where a window restored from the settings opens: a place and size saved
// on a larger screen (or on a screen no longer there) would put part of the
// window, its right panel and status bar say, off the screen it opens on.

#include <QMargins>
#include <QRect>
#include <QSize>

namespace ZORASRV {

// |stored| is the window's place (its frame's top left, as QWidget::move
// takes it) and its size without the frame; |frame| the window manager's
// frame around it; |area| the screen's work area. The size is cut to what
// the area holds, never below |least| (the window's minimum), and the
// window is moved so that its frame lies inside the area: from its right
// and bottom edges first, then from its left and top. A window that fits
// stays where it was.
QRect FitToArea(const QRect& stored, const QMargins& frame, const QRect& area, const QSize& least);

}  // namespace ZORASRV
