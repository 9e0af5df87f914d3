/*
 * Runs FitToArea over a table of stored geometries, with a frame 8 pixels wide and 28 high in all.
 */
#include "admin/main/window_fit.h"

#include <gtest/gtest.h>

namespace ZORASRV {
namespace {

TEST(WindowFitTest, AStoredWindowIsFittedIntoTheScreenItOpensOn) {
  const QMargins frame(4, 24, 4, 4);
  const QRect laptop(0, 0, 1024, 740);  // a work area under a panel
  const QSize least(700, 450);
  struct Case {
    const char* what;
    QRect stored, area, fitted;
  };
  // From a large screen: width min(1800, 1024-8)=1016, height min(1000, 740-28)=712, x=min(300,
  // 1024-1024)=0. Below the minimum: width 632 is raised to 700, height 452 stays above 450, and
  // x=max(min(0, 640-708), 0)=0.
  const Case cases[] = {
      {"fits: stays", QRect(40, 30, 900, 600), laptop, QRect(40, 30, 900, 600)},
      {"from a large screen", QRect(300, 200, 1800, 1000), laptop, QRect(0, 0, 1016, 712)},
      {"right edge off", QRect(600, 100, 800, 500), laptop, QRect(216, 100, 800, 500)},
      {"bottom edge off", QRect(10, 500, 800, 500), laptop, QRect(10, 212, 800, 500)},
      {"left of the area", QRect(-500, -40, 800, 500), laptop, QRect(0, 0, 800, 500)},
      {"on a second screen", QRect(1400, 100, 800, 500), QRect(1024, 0, 1280, 1024), QRect(1400, 100, 800, 500)},
      {"screen gone", QRect(2500, 100, 800, 500), laptop, QRect(216, 100, 800, 500)},
      {"below the minimum", QRect(0, 0, 1800, 1000), QRect(0, 0, 640, 480), QRect(0, 0, 700, 452)},
  };
  for (const Case& c : cases) EXPECT_EQ(FitToArea(c.stored, frame, c.area, least), c.fitted) << c.what;
}

}  // namespace
}  // namespace ZORASRV
