/*
 * Checks the share-mode rules on a private table: readers against writers, exclusive leases
 * against open files at or below them, names that only begin alike, moved leases, and exact counts
 * under eight threads.
 */
#include "platform/files/open_file_table.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform::files {
namespace {

TEST(OpenFileTable, ReadersShareAndAWriterExcludes) {
  OpenFileTable table;
  FileLease first = table.Acquire("/srv/a", ShareMode::kRead);
  FileLease second = table.Acquire("/srv/a", ShareMode::kRead);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // Refused leases are temporaries; a granted one would be released at the end of the statement.
  EXPECT_FALSE(table.Acquire("/srv/a", ShareMode::kWrite));
  EXPECT_FALSE(table.Acquire("/srv/a", ShareMode::kExclusive));
  first.Release();
  EXPECT_FALSE(table.Acquire("/srv/a", ShareMode::kWrite));
  second = FileLease();
  FileLease writer = table.Acquire("/srv/a", ShareMode::kWrite);
  ASSERT_TRUE(writer);
  EXPECT_FALSE(table.Acquire("/srv/a", ShareMode::kRead));
  EXPECT_FALSE(table.Acquire("/srv/a", ShareMode::kWrite));
  EXPECT_TRUE(table.Acquire("/srv/b", ShareMode::kWrite));  // another file
}

TEST(OpenFileTable, NoDeleteRenameOrRemovalOfWhatIsOpen) {
  OpenFileTable table;
  FileLease reader = table.Acquire("/srv/dir/sub/f", ShareMode::kRead);
  // f is refused by its own reader count; every ancestor up to "/" by HasDescendant.
  for (const char* busy : {"/srv/dir/sub/f", "/srv/dir/sub", "/srv/dir", "/srv", "/"}) {
    EXPECT_FALSE(table.Acquire(busy, ShareMode::kExclusive)) << busy;
    EXPECT_TRUE(table.InUseForTesting(busy)) << busy;
  }
  // Siblings whose names only begin alike are not inside.
  EXPECT_TRUE(table.Acquire("/srv/di", ShareMode::kExclusive));
  EXPECT_TRUE(table.Acquire("/srv/dir2", ShareMode::kExclusive));
  EXPECT_TRUE(table.Acquire("/srv/dir/sub/f2", ShareMode::kExclusive));
  // Each is a temporary released at once, so none blocks the lease on /srv/dir below.
  EXPECT_TRUE(table.Acquire("/srv/dir.", ShareMode::kExclusive));
  reader.Release();
  EXPECT_TRUE(table.Acquire("/srv/dir", ShareMode::kExclusive));
  EXPECT_FALSE(table.InUseForTesting("/srv"));
}

TEST(OpenFileTable, NothingOpensBelowAnEntryBeingRemoved) {
  OpenFileTable table;
  FileLease removal = table.Acquire("/srv/dir", ShareMode::kExclusive);
  ASSERT_TRUE(removal);
  EXPECT_FALSE(table.Acquire("/srv/dir", ShareMode::kRead));
  EXPECT_FALSE(table.Acquire("/srv/dir/deep/f", ShareMode::kRead));
  EXPECT_FALSE(table.Acquire("/srv/dir/f", ShareMode::kWrite));
  EXPECT_FALSE(table.Acquire("/srv/dir/f", ShareMode::kExclusive));
  EXPECT_TRUE(table.Acquire("/srv/dirx/f", ShareMode::kWrite));
  // The move carries the exclusive lease; only resetting moved frees /srv/dir/f.
  FileLease moved = std::move(removal);
  EXPECT_FALSE(table.Acquire("/srv/dir/f", ShareMode::kRead));
  moved = FileLease();
  EXPECT_TRUE(table.Acquire("/srv/dir/f", ShareMode::kRead));

  FileLease root = table.Acquire("/", ShareMode::kExclusive);
  ASSERT_TRUE(root);
  // "/x" is refused by the root check, as the slash walk stops before index 0.
  EXPECT_FALSE(table.Acquire("/x", ShareMode::kRead));
}

TEST(OpenFileTable, ManyThreadsKeepTheCountsExact) {
  OpenFileTable table;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&table, t] {
      for (int i = 0; i < 2000; ++i) {
        FileLease lease = table.Acquire("/srv/shared", ShareMode::kRead);
        // Each thread writes only its own path and /srv/shared is only read, so every lease is
        // granted and both are released each iteration.
        FileLease own = table.Acquire("/srv/own" + std::to_string(t), ShareMode::kWrite);
        EXPECT_TRUE(own);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // After the joins every entry is erased, so /srv has nothing below it.
  EXPECT_FALSE(table.InUseForTesting("/srv"));
  EXPECT_TRUE(table.Acquire("/srv", ShareMode::kExclusive));
}

}  // namespace
}  // namespace platform::files
