/*
 * Checks the layout's placement and size answers on three panels of fixed minimum sizes, with a
 * gap of 2 and no margins.
 */
#include "admin/monitor/wrapping_row.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <array>

namespace ZORASRV {
namespace {

class WrappingRowTest : public ::testing::Test {
 protected:
  WrappingRowTest() {
    auto* row = new TWrappingRow(&holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const std::array<QSize, 3> sizes = {QSize(100, 50), QSize(80, 60), QSize(120, 40)};
    for (size_t i = 0; i < parts.size(); ++i) {
      parts[i] = new QWidget;
      parts[i]->setMinimumSize(sizes[i]);
      row->addWidget(parts[i]);
    }
  }
  void Lay(int width, int height) {
    holder.resize(width, height);
    // Calls setGeometry directly so the panels are placed at once at exactly this size.
    holder.layout()->setGeometry(QRect(0, 0, width, height));
  }

  QWidget holder;
  std::array<QWidget*, 3> parts{};
};

TEST_F(WrappingRowTest, SideBySideWhileTheWidthHoldsThemTheLastTakingWhatIsLeft) {
  Lay(500, 70);
  EXPECT_EQ(parts[0]->geometry(), QRect(0, 0, 100, 70));
  EXPECT_EQ(parts[1]->geometry(), QRect(102, 0, 80, 70));
  // The last panel starts at 100 + 2 + 80 + 2 = 184 and takes the 316 left.
  EXPECT_EQ(parts[2]->geometry(), QRect(184, 0, 316, 70));
  EXPECT_EQ(holder.layout()->sizeHint(), QSize(304, 60));
}

// Never narrower than its minimum: a panel that does not fit goes to the
// next row, and the rows are as high as their highest panel.
TEST_F(WrappingRowTest, WrapsOntoRowsEachPanelAtLeastItsMinimum) {
  EXPECT_EQ(holder.layout()->heightForWidth(200), 60 + 2 + 40);
  // At a width of 110, no two panels fit side by side, so each one gets a row of its own.
  EXPECT_EQ(holder.layout()->heightForWidth(110), 50 + 2 + 60 + 2 + 40);
  Lay(200, 120);
  EXPECT_EQ(parts[0]->geometry(), QRect(0, 0, 100, 60));
  EXPECT_EQ(parts[1]->geometry(), QRect(102, 0, 98, 60));
  // The last row starts at 62 and takes the 58 left of 120, though its panel needs only 40.
  EXPECT_EQ(parts[2]->geometry(), QRect(0, 62, 200, 58));
  EXPECT_EQ(holder.layout()->minimumSize(), QSize(120, 60));
}

}  // namespace
}  // namespace ZORASRV
