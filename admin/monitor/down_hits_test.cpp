#include "admin/monitor/down_hits.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "admin/base/app_folders.h"
#include "idl/recording_events_testing.h"
#include "platform/ipc/event_reader.h"
#include "platform/ipc/wire_message.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

using namespace std::string_literals;

std::string Shown(const TDownHits& hits, int row, int column) {
  return hits.index(row, column).data().toString().toStdString();
}

TEST(DownHits, FileRoundTripKeepsEveryName) {
  zora_testing::TempDir dir;
  TDownHits hits;
  const std::vector<std::string> names = {"/srv/ftp/with blanks/a b.txt", "/srv/ftp/\"quoted\" 'file'.zip",
                                          "/srv/ftp/Grüße/日本語.pdf", "/srv/ftp/tab\there&<amp>"};
  double when = 46000.5;
  for (const std::string& name : names) hits.CountHit(name, "anna: 127.0.0.1 [3]", when);
  hits.CountHit(names[0], "bob: 10.0.0.2 [4]", when);
  ASSERT_TRUE(hits.Save(dir.path()));

  const std::string text = zora_testing::TempDir::read(dir.file("downfiles.hits"));
  const size_t firstEnd = text.find("\r\n");
  EXPECT_EQ(text.substr(0, firstEnd), "#names escaped");
  EXPECT_EQ(text.substr(firstEnd + 2, text.find("\r\n", firstEnd + 2) - firstEnd - 2),
            names[1] + "|1|anna: 127.0.0.1 [3]  2025-12-09 12:00:00")
      << "lines in byte order of the names, each ended by CR LF";

  TDownHits loaded;
  loaded.Load(dir.path());
  ASSERT_EQ(loaded.Size(), names.size());
  for (const std::string& name : names) {
    const THitEntry* entry = loaded.Find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->hits, name == names[0] ? 2u : 1u);
  }
  EXPECT_EQ(loaded.Find(names[0])->lastDownload, "bob: 10.0.0.2 [4]  2025-12-09 12:00:00");
  EXPECT_EQ(loaded.SaveText(), hits.SaveText());
}

// A name holding a bar was split at it at the next start (its count lost,
// a bogus entry kept and saved again); one holding a line break became two
// lines. The file is the user's alone: it names what users downloaded.
TEST(DownHits, EveryNameReadsBackWholeFromAFileOfItsUsersAlone) {
  zora_testing::TempDir dir;
  const std::vector<std::string> names = {"/srv/a|b.txt", "/srv/|", "/srv/100%.txt", "/srv/%7C",
                                          "/srv/line\nbreak", "/srv/cr\rname", "/srv/plain"};
  // An older version's file, group and others may read, is narrowed.
  dir.write("downfiles.hits", "/old|1|x\r\n");
  ASSERT_EQ(::chmod(dir.file("downfiles.hits").c_str(), 0644), 0);
  TDownHits hits;
  for (const std::string& name : names) hits.CountHit(name, "an|na: 127.0.0.1 [3]", 46000.5);
  ASSERT_TRUE(hits.Save(dir.path()));
  EXPECT_EQ(std::filesystem::status(dir.file("downfiles.hits")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  TDownHits loaded;
  loaded.Load(dir.path());
  ASSERT_EQ(loaded.Size(), names.size());
  for (const std::string& name : names) {
    const THitEntry* entry = loaded.Find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->hits, 1u) << name;
    EXPECT_EQ(entry->lastDownload, "an|na: 127.0.0.1 [3]  2025-12-09 12:00:00") << name;
  }
  EXPECT_EQ(loaded.SaveText(), hits.SaveText());
}

// "inv\xff.txt" and "inv\xfe.txt" once reached the program as one name,
// "inv\uFFFD.txt" with 2 hits (a path that exists nowhere), and were saved
// so. Each name goes from the engine's event line through the program's
// reader into the file and back as its bytes.
TEST(DownHits, NamesThatAreNotUtf8StayApartFromTheWireToTheFile) {
  struct Counting : ZorasvcLib::testing::RecordingZServerEvents {
    TDownHits* hits = nullptr;
    void SendFileOver(uint32_t, const std::string& file, int64_t, uint32_t) override {
      hits->CountHit(file, "anna: 127.0.0.1 [3]", 46000.5);
    }
  };
  zora_testing::TempDir dir;
  TDownHits hits;
  Counting sink;
  sink.hits = &hits;
  const std::vector<std::string> names = {"/srv/inv\xff.txt", "/srv/inv\xfe.txt", "/srv/inv\xef\xbf\xbd.txt",
                                          "/srv/caf\xe9|\x80"};
  const auto* event = ZorasvcLib::FindEvent(ZorasvcLib::ZServerEvents(), 12);
  for (const std::string& name : names) {
    platform::ipc::WireIncoming incoming;
    ASSERT_TRUE(platform::ipc::ParseIncoming(
        platform::ipc::ComposeEvent(*event, nlohmann::json::array({1, name, 10, 1})), incoming));
    ASSERT_TRUE(platform::ipc::DeliverZServerEvent(incoming, sink)) << name;
  }
  ASSERT_EQ(hits.Size(), names.size());
  ASSERT_TRUE(hits.Save(dir.path()));
  TDownHits loaded;
  loaded.Load(dir.path());
  ASSERT_EQ(loaded.Size(), names.size());
  for (const std::string& name : names) {
    ASSERT_NE(loaded.Find(name), nullptr) << name;
    EXPECT_EQ(loaded.Find(name)->hits, 1u) << name;
  }
}

// A file without the first line is an older version's: its texts are read
// as they stand, percent signs included.
TEST(DownHits, AnOlderFileReadsAsWritten) {
  TDownHits hits;
  EXPECT_EQ(hits.LoadText("/a%7Cb|3|x%25y|z\r\n#names escaped\r\n/c|1|w\r\n"), 2u);
  EXPECT_EQ(hits.Find("/a%7Cb")->hits, 3u);
  EXPECT_EQ(hits.Find("/a%7Cb")->lastDownload, "x%25y|z");
  EXPECT_NE(hits.Find("/c"), nullptr);
}

TEST(DownHits, BrokenLinesAreSkippedAndNoReadableLineIsLost) {
  TDownHits hits;
  const std::string text =
      "/a|12|anna: 1.2.3.4 [1]  2026-01-01 00:00:00|extra\r\n"  // bars after the second stay in the text
      "only-one|bar\r\n"
      "\r\n"
      "no bars at all\n"
      "/b|x7|b\r"             // a hits text without digits reads 0; a bare CR ends the line
      "/a|99|duplicate\n"     // a later line of the same name is ignored
      "\xFF\xFE\x00\x01|3|\x80 binary\n"
      "/c||\n"                // empty hits, empty last download
      "/e|-5|minus\n"        // a sign is no digit: 0, never 4294967291
      "/f|99999999999|big\n" // beyond 32 bits: the largest count
      "/d|5"s;                // no second bar, no line break
  EXPECT_EQ(hits.LoadText(text), 6u);
  EXPECT_EQ(hits.Find("/e")->hits, 0u);
  EXPECT_EQ(hits.Find("/f")->hits, 4294967295u);
  EXPECT_EQ(hits.Find("/a")->hits, 12u);
  EXPECT_EQ(hits.Find("/a")->lastDownload, "anna: 1.2.3.4 [1]  2026-01-01 00:00:00|extra");
  EXPECT_EQ(hits.Find("/b")->hits, 0u);
  EXPECT_EQ(hits.Find(std::string("\xFF\xFE\x00\x01", 4))->hits, 3u);
  EXPECT_EQ(hits.Find("/c")->hits, 0u);
  EXPECT_EQ(hits.Find("only-one"), nullptr);
  EXPECT_EQ(hits.Find("/d"), nullptr);
  // The rows show the file's last valid line on top.
  EXPECT_EQ(Shown(hits, 0, 0), "/f");
  EXPECT_EQ(Shown(hits, 5, 0), "/a");
  EXPECT_EQ(Shown(hits, 5, 1), "12");
}

TEST(DownHits, CountingUpdatesTheRowInPlace) {
  TDownHits hits;
  hits.CountHit("/x", "anna: 1.2.3.4 [1]", 46000.0);
  hits.CountHit("/y", "anna: 1.2.3.4 [1]", 46000.0);
  hits.CountHit("/x", "bob: 1.2.3.5 [2]", 46001.0);
  ASSERT_EQ(hits.rowCount(), 2);
  EXPECT_EQ(Shown(hits, 0, 0), "/y");
  EXPECT_EQ(Shown(hits, 1, 0), "/x");
  EXPECT_EQ(Shown(hits, 1, 1), "2");
  EXPECT_EQ(Shown(hits, 1, 2), "bob: 1.2.3.5 [2]  2025-12-10 00:00:00");
  hits.Clear();
  hits.CountHit("/x", "c: 1.1.1.1 [3]", 46000.0);
  EXPECT_EQ(hits.Find("/x")->hits, 1u) << "after clearing, the next download is the first hit";
}

TEST(DownHits, SavingAnEmptyMapMovesTheFileAsideAndShorterFilesLeaveNoTrace) {
  zora_testing::TempDir dir;
  TDownHits hits;
  for (const char* name : {"/1", "/2", "/3"}) hits.CountHit(name, "a: 1.1.1.1 [1]", 46000.0);
  ASSERT_TRUE(hits.Save(dir.path()));
  hits.Clear();
  hits.CountHit("/9", "a: 1.1.1.1 [1]", 46000.0);
  ASSERT_TRUE(hits.Save(dir.path()));
  EXPECT_EQ(zora_testing::TempDir::read(dir.file("downfiles.hits")),
            "#names escaped\r\n/9|1|a: 1.1.1.1 [1]  2025-12-09 00:00:00\r\n");

  hits.Clear();
  ASSERT_TRUE(hits.Save(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir.file("downfiles.hits")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("downfiles0.hits")));
  TDownHits next;
  next.Load(dir.path());
  EXPECT_EQ(next.Size(), 0u) << "the next start finds no hits";
  EXPECT_TRUE(next.Save(dir.path())) << "a missing file is no error";
}

// A hits file beyond the bound is not read, and so not written over with
// what this run counted: its counts stay on the disk.
TEST(DownHits, AFileBeyondTheBoundIsNeitherReadNorWrittenOver) {
  zora_testing::TempDir dir;
  SetHomeFolder(dir.path());
  const std::string path = dir.write("downfiles.hits", "/a|7|x\r\n");
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
  TDownHits hits;
  hits.Load(dir.path());
  SetHomeFolder("");
  EXPECT_EQ(hits.Size(), 0u);
  EXPECT_NE(zora_testing::TempDir::read(dir.file("appexception.log"))
                .find(path + " not read: larger than 64 MiB; it is kept as it is"),
            std::string::npos);
  hits.CountHit("/b", "a: 1.1.1.1 [1]", 46000.0);
  EXPECT_TRUE(hits.Save(dir.path()));
  EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t{1} << 30);
}

TEST(DownHits, AFileThatCannotBeWrittenIsReported) {
  TDownHits hits;
  hits.CountHit("/x", "a: 1.1.1.1 [1]", 46000.0);
  EXPECT_FALSE(hits.Save("/nonexistent-folder/below"));
}

}  // namespace
}  // namespace ZORASRV
