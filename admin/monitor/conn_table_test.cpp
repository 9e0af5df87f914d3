/*
 * Checks the colour cycle and the caption and cell texts of a live record, the ordered insertion
 * and retirement of TConnTable, the age thresholds of its release passes (including a tick wrap
 * and crowding), and that TConnListModel's signals follow table changes. Record builds a bare
 * record with only its identifier set.
 */
#include "admin/monitor/conn_table.h"

#include <gtest/gtest.h>

#include "admin/monitor/conn_list_model.h"

namespace ZORASRV {
namespace {

std::unique_ptr<TConnData> Record(uint32_t id) {
  auto record = std::make_unique<TConnData>();
  record->id = id;
  return record;
}

TEST(ConnData, ColoursCycleThroughSixteen) {
  ResetConnColoursForTesting();
  std::vector<TColor> colours;
  // Seventeen constructions after a reset cover the whole cycle plus its wrap back to the first
  // colour.
  for (int i = 0; i < 17; ++i) colours.push_back(TConnData().colour);
  EXPECT_EQ(colours[0], 0x0000E0u);
  EXPECT_EQ(colours[1], 0x00A000u);
  EXPECT_EQ(colours[15], 0x208040u);
  EXPECT_EQ(colours[16], 0x0000E0u);
}

TEST(ConnData, CaptionAndCells) {
  TConnData record;
  record.id = 7;
  record.ip = 0x0100007F;  // 127.0.0.1, first octet low
  // With an empty user name the caption starts with ": ".
  EXPECT_EQ(record.Caption(), ": 127.0.0.1 [7]");
  record.userName = "anna";
  EXPECT_EQ(record.Caption(), "anna: 127.0.0.1 [7]");

  record.currentDir = "/srv/ftp";
  EXPECT_EQ(record.ListCells(), (TConnCells{"7", "anna", "127.0.0.1", "Browsing", "/srv/ftp/"}));
  EXPECT_EQ(record.currentDir, "/srv/ftp/") << "the record keeps the terminated directory";
  EXPECT_EQ(record.ImageIndex(), 1);

  record.currentDir.clear();
  EXPECT_EQ(record.ListCells()[4], "");
  record.activity = kIdle;
  EXPECT_EQ(record.ImageIndex(), 3);
  record.activity = kDownloading;
  record.transferFile = "/srv/ftp/a.iso";
  EXPECT_EQ(record.ListCells()[3], "Downloading");
  EXPECT_EQ(record.ListCells()[4], "/srv/ftp/a.iso");
  EXPECT_EQ(record.ImageIndex(), 2);
  // A code outside the four known activities shows as "None" with the default image.
  record.activity = 7;
  EXPECT_STREQ(record.StateText(), "None");
  EXPECT_EQ(record.ImageIndex(), 1);
}

TEST(ConnTable, KeepsIdentifierOrderAndRetires) {
  TConnTable table;
  // 20 goes in at row 0; 5 sorts before it and also takes row 0; 9 lands between them at row 1,
  // which pushes 20 to row 2.
  EXPECT_EQ(table.Insert(Record(20), 1), 0u);
  EXPECT_EQ(table.Insert(Record(5), 1), 0u);
  EXPECT_EQ(table.Insert(Record(9), 1), 1u);
  EXPECT_EQ(table.RowOf(20), 2);
  EXPECT_EQ(table.RowOf(6), -1);
  TConnData* nine = table.Find(9);
  // A pending download lets the test see that Retire empties the transfer lists.
  nine->downloads.push_back(TTransferFile{"/f", 1, 0, 0, 0});

  EXPECT_FALSE(table.Retire(77, 500)) << "an unknown identifier changes nothing";
  EXPECT_TRUE(table.Retire(9, 500));
  EXPECT_EQ(table.Find(9), nullptr);
  EXPECT_EQ(table.LiveCount(), 2u);
  EXPECT_EQ(table.RetiredCountForTesting(), 1u);
  // |nine| is still read after retirement because the retired list owns the record.
  EXPECT_EQ(nine->retireTick, 500u) << "a retired record stays allocated";
  EXPECT_TRUE(nine->downloads.empty());

  // An age of 4499 is just short of 4500 and keeps the record; at 4500 it is freed.
  table.FreeRetired(4500, 500 + 4499);
  EXPECT_EQ(table.RetiredCountForTesting(), 1u);
  table.FreeRetired(4500, 500 + 4500);
  EXPECT_EQ(table.RetiredCountForTesting(), 0u);
}

TEST(ConnTable, ReleaseStaleFreesFasterWhenMany) {
  TConnTable table;
  for (uint32_t id = 1; id <= 700; ++id) {
    table.Insert(Record(id), 1);
    // Each record is retired right after its insertion, so at most one record is live, crowding
    // never applies, and only ReleaseStale frees records here.
    table.Retire(id, id <= 150 ? 10000 : 10500);
  }
  // 150 records of 4000 ms and 550 of 3500 ms: the first pass frees none,
  // the second (more than 600 left) frees everything of 3500 ms or more.
  table.ReleaseStale(14000);
  EXPECT_EQ(table.RetiredCountForTesting(), 0u);

  for (uint32_t id = 1; id <= 550; ++id) {
    table.Insert(Record(id), 1);
    table.Retire(id, 20000);
  }
  table.ReleaseStale(23000);  // 550 left of 3 s: more than 500, so 2500 ms goes
  EXPECT_EQ(table.RetiredCountForTesting(), 0u);

  for (uint32_t id = 1; id <= 400; ++id) {
    table.Insert(Record(id), 1);
    table.Retire(id, 30000);
  }
  // 400 records aged 3000 ms: the first pass needs 4500 ms, and the list is too short for the 3500
  // and 2500 ms passes.
  table.ReleaseStale(33000);
  EXPECT_EQ(table.RetiredCountForTesting(), 400u) << "a short list keeps records younger than 4500 ms";
}

TEST(ConnTable, AgesAcrossTheTickWrapAndCrowding) {
  TConnTable table;
  table.Insert(Record(1), 1);
  table.Retire(1, 0xFFFFF000u);
  table.FreeRetired(4500, 0x00000400u);  // 0x400 + 0xFFF = 5119 ms old
  EXPECT_EQ(table.RetiredCountForTesting(), 0u);

  table.Insert(Record(2), 1);
  table.Retire(2, 1000);
  for (uint32_t id = 10; id < 10 + 802; ++id) table.Insert(Record(id), 1);
  table.Retire(10, 16000);  // 801 live remain: records of 15 s and more go at once
  // Record 2, retired at 1000, is 15000 ms old at 16000 and is freed; record 10, just retired,
  // stays, so one retired record remains.
  EXPECT_EQ(table.RetiredCountForTesting(), 1u);
}

TEST(ConnListModel, RowsFollowTheTable) {
  TConnTable table;
  TConnListModel model(table);
  int inserted = 0, removed = 0, changed = 0;
  // The counters record how often each model signal fires.
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });

  TConnData* record = model.Add(Record(3), 1);
  model.Add(Record(1), 1);
  EXPECT_EQ(inserted, 2);
  EXPECT_EQ(model.rowCount(), 2);
  // Identifier 1 sorts first, so the record of 3 sits at row 1.
  EXPECT_EQ(model.index(1, TConnListModel::kIdColumn).data().toString(), "3");
  EXPECT_EQ(model.index(1, TConnListModel::kCaptionColumn).data().toString(), ": 0.0.0.0 [3]");

  changed = 0;
  // The first Refresh ran inside Add, so this one finds nothing new.
  model.Refresh(*record);
  EXPECT_EQ(changed, 0) << "an unchanged record repaints nothing";
  record->userName = "bob";
  model.Refresh(*record);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(model.index(1, TConnListModel::kUserColumn).data().toString(), "bob");

  EXPECT_TRUE(model.Retire(3, 9));
  // The second retirement finds no live record and emits nothing, so removed stays at 1.
  EXPECT_FALSE(model.Retire(3, 9));
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(model.rowCount(), 1);
}

}  // namespace
}  // namespace ZORASRV
