/*
 * Tests the comparison kinds, the click rule, the sort proxy over a TRowsModel, and TRowsModel's
 * trimming. Each comparison case is checked in both directions, so the results must be
 * antisymmetric.
 */
#include "admin/monitor/list_sort.h"

#include <gtest/gtest.h>

#include "admin/monitor/list_sort_proxy.h"
#include "admin/monitor/rows_model.h"

namespace ZORASRV {
namespace {

// Reduces a comparison to -1, 0 or 1, because CompareCells promises only a sign.
int Sign(int x) { return (x > 0) - (x < 0); }

TEST(ListSort, CompareCellsByKind) {
  struct Case {
    const char* a;
    const char* b;
    TColumnKind kind;
    int order;
  };
  // "9" vs "10" is -1 as unsigned but 1 as text, since '9' (57) is above '1' (49); "1024.00K"
  // equals "1.00M" because both come to 1048576.
  const Case cases[] = {
      {"abc", "ABD", TColumnKind::kText, -1},      {"abc", "ABC", TColumnKind::kText, 0},
      {"ab", "abc", TColumnKind::kText, -1},       {"_", "a", TColumnKind::kText, 1},  // '_' sorts after 'A'
      {"\xC3\xA4", "z", TColumnKind::kText, 1},    {"9", "10", TColumnKind::kUnsigned, -1},
      {"9", "10", TColumnKind::kText, 1},          {"x", "0", TColumnKind::kUnsigned, 0},
      {"1.5", "1.25", TColumnKind::kFloat, 1},     {"", "0", TColumnKind::kFloat, 0},
      {"900", "1.50K", TColumnKind::kSize, -1},    {"1.50K", "2.00M", TColumnKind::kSize, -1},
      {"1024.00K", "1.00M", TColumnKind::kSize, 0}, {"3.00M", "2.99M", TColumnKind::kSize, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareCells(c.a, c.b, c.kind)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(CompareCells(c.b, c.a, c.kind)), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(ListSort, ClickFlipsTheSortedColumnAndKeepsTheDirectionOnAnother) {
  TListSortState state;  // column 0, ascending, text
  // The default state is column 0 ascending, so this click flips it to descending and takes the
  // passed kind.
  state = ClickColumn(state, 0, TColumnKind::kUnsigned);
  EXPECT_EQ(state, (TListSortState{0, true, TColumnKind::kUnsigned}));
  state = ClickColumn(state, 0, TColumnKind::kUnsigned);
  EXPECT_EQ(state, (TListSortState{0, false, TColumnKind::kUnsigned}));
  state = ClickColumn(state, 1, TColumnKind::kText);
  EXPECT_EQ(state, (TListSortState{1, false, TColumnKind::kText}));
}

std::vector<std::string> Column(const QAbstractItemModel& model, int column) {
  std::vector<std::string> out;
  for (int row = 0; row < model.rowCount(); ++row) {
    out.push_back(model.index(row, column).data().toString().toStdString());
  }
  return out;
}

TEST(ListSortProxy, SortsByClickedColumnAndKeepsNewRowsInPlace) {
  TRowsModel rows(2, true);
  TListSortProxy proxy({TColumnKind::kUnsigned, TColumnKind::kSize}, false);
  proxy.setSourceModel(&rows);
  rows.Add(TRow{{"10", "2.00M"}, 0, {}});
  rows.Add(TRow{{"9", "900"}, 0, {}});
  rows.Add(TRow{{"100", "1.50K"}, 0, {}});
  // Unsorted, the proxy shows the source order, in which the row added last comes first.
  EXPECT_EQ(Column(proxy, 0), (std::vector<std::string>{"100", "9", "10"})) << "unsorted: newest on top";

  // The proxy's state starts on column 0 ascending even when unsorted, so the first click on
  // column 0 gives descending: 100, 10, 9.
  proxy.Click(0);
  EXPECT_EQ(Column(proxy, 0), (std::vector<std::string>{"100", "10", "9"})) << "first click: descending";
  proxy.Click(0);
  EXPECT_EQ(Column(proxy, 0), (std::vector<std::string>{"9", "10", "100"}));
  // Column 1 keeps ascending and compares as sizes: 900 < 1536 (1.50K) < 2097152 (2.00M).
  proxy.Click(1);
  EXPECT_EQ(Column(proxy, 1), (std::vector<std::string>{"900", "1.50K", "2.00M"}));
  // Dynamic sorting places the new 1000 between 900 and 1536.
  rows.Add(TRow{{"1", "1000"}, 0, {}});
  EXPECT_EQ(Column(proxy, 1), (std::vector<std::string>{"900", "1000", "1.50K", "2.00M"}));
}

TEST(RowsModel, TrimsInBatchesFromTheOldestEnd) {
  TRowsModel top(1, true);
  for (int i = 0; i < 150; ++i) top.Add(TRow{{std::to_string(i)}, 0, {}});
  // Trim leaves 150 rows under a limit of 100, yet cuts 151 to 100 and 4051 to 4000, so it waits
  // until the count exceeds the limit by more than 50.
  top.Trim(100);
  EXPECT_EQ(top.Count(), 150u) << "150 rows are left alone with a limit of 100";
  top.Add(TRow{{"150"}, 0, {}});
  top.Trim(100);
  ASSERT_EQ(top.Count(), 100u);
  EXPECT_EQ(top.CellForTesting(0, 0), "150");
  EXPECT_EQ(top.CellForTesting(99, 0), "51") << "the oldest rows at the bottom went";

  TRowsModel bottom(1, false);
  for (int i = 0; i < 4051; ++i) bottom.Add(TRow{{std::to_string(i)}, 0, {}});
  bottom.Trim(0);
  EXPECT_EQ(bottom.Count(), 4051u) << "a limit of 0 never trims";
  bottom.Trim(4000);
  ASSERT_EQ(bottom.Count(), 4000u);
  EXPECT_EQ(bottom.CellForTesting(0, 0), "51") << "the oldest rows at the top went";
}

}  // namespace
}  // namespace ZORASRV
