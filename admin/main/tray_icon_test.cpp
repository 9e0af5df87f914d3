#include "admin/main/tray_icon.h"

#include <gtest/gtest.h>

#include <QSystemTrayIcon>

namespace ZORASRV {
namespace {

// The offscreen desktop has no tray: the icon still exists, keeps its
// state and is shown, so a tray that comes later takes it.
TEST(TrayIconTest, TheIconExistsWithoutATraySoALaterTrayGetsIt) {
  TTrayIcon tray(nullptr, [] {});
  ASSERT_FALSE(tray.Available());
  tray.SetState(2, "hint");
  auto* icon = tray.findChild<QSystemTrayIcon*>();
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->isVisible());
  EXPECT_EQ(icon->toolTip(), "hint");
}

}  // namespace
}  // namespace ZORASRV
