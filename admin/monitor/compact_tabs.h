#pragma once

// The tab bars of the monitor panel (the main window's right side) hold
// eight page captions in a row, and a window on a 1024-pixel screen must
// still leave the left panel room for the quick settings: their tabs take
// less blank space around each caption than the style's own. Captions stay
// whole; the style draws the tabs as ever.

class QTabWidget;

namespace ZORASRV {

// Gives |tabs|' bar the narrower blank space (a style owned by |tabs|).
void UseCompactTabs(QTabWidget& tabs);

}  // namespace ZORASRV
