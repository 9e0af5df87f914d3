#include "admin/main/tray_icon.h"

#include <gtest/gtest.h>

#include <QString>
#include <QSystemTrayIcon>

namespace ZORASRV {
namespace {

TEST(TrayHintTest, CutTo127Characters) {
  const std::string hint(200, 'x');
  EXPECT_EQ(CutTrayHint(hint).size(), 127u);
  EXPECT_EQ(CutTrayHint(hint.substr(0, 127)), hint.substr(0, 127));
  EXPECT_EQ(CutTrayHint("short"), "short");
  // Characters are counted, never split.
  std::string accented;
  for (int i = 0; i < 130; ++i) accented += "\xc3\xa9";
  const std::string cut = CutTrayHint(accented);
  EXPECT_EQ(QString::fromStdString(cut).size(), 127);
  EXPECT_EQ(cut.size(), 254u);
}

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
