#include "engine/automation/document_saves.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_util.h"
#include "engine/config/reply_table.h"
#include "engine/config/xml_file.h"
#include "engine/events/event_manager.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

std::string ReplyDocument(int revision) {
  std::string text = "<zoradreply>";
  for (int n = 3; n <= 16; ++n) text += "<i>r" + std::to_string(revision) + "</i>";
  return text + "</zoradreply>";
}

std::string EventDocument(int revision) {
  return "<zoradevent><general><event type=\"ondir_created\">r" + std::to_string(revision) +
         "</event></general><advanced></advanced></zoradevent>";
}

// The revision a document on disk holds: the number after its first "r" in
// element text (">r"); -1 when there is none.
int RevisionOnDisk(const std::string& path) {
  const std::string text = zora_testing::TempDir::read(path);
  const size_t at = text.find(">r");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 2);
}

class DocumentSavesTest : public ::testing::Test {
 protected:
  DocumentSavesTest() {
    EngineUtil::SetModuleDirectory(dir_.path());
    CReplyTable::Create();
    CreateEventManager();
  }
  ~DocumentSavesTest() override {
    DeleteEventManager();
    CReplyTable::Destroy();
    EngineUtil::SetModuleDirectory("");
  }

  // Several threads change |document| at once, each its own revision
  // (|change| writes the file and then makes the change): when they are
  // done the file holds what the engine runs, and every text it held on
  // the way was whole.
  void ExpectTheFileEndsAsTheEngineRuns(const char* document, const std::function<void(int)>& change,
                                        const std::function<int()> running) {
    const std::string path = dir_.file(document);
    constexpr int kWriters = 6;
    constexpr int kChangesEach = 12;
    std::atomic<int> revision{0};
    std::atomic<bool> changing{true};
    int broken = 0;
    std::thread watcher([&] {
      while (changing.load())
        if (std::filesystem::exists(path) && RevisionOnDisk(path) < 0) ++broken;
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t)
      writers.emplace_back([&] {
        for (int i = 0; i < kChangesEach; ++i) change(++revision);
      });
    for (std::thread& writer : writers) writer.join();
    changing = false;
    watcher.join();
    EXPECT_EQ(broken, 0) << document;
    EXPECT_EQ(RevisionOnDisk(path), running()) << document;
  }

  zora_testing::TempDir dir_;
};

TEST_F(DocumentSavesTest, ConcurrentChangesLeaveTheFileAsTheEngineRunsIt) {
  ExpectTheFileEndsAsTheEngineRuns(
      kReplyDocument,
      [](int revision) {
        CXMLFile file;
        file.LoadXML(ReplyDocument(revision));
        EXPECT_TRUE(g_pReplyTable->LoadDocument(file.GetRoot(), WriteReplyDocument));
      },
      [] { return std::atoi(g_pReplyTable->Text(3).c_str() + 1); });
  ExpectTheFileEndsAsTheEngineRuns(
      kEventDocument,
      [](int revision) {
        CXMLFile file;
        file.LoadXML(EventDocument(revision));
        EXPECT_TRUE(GetEventManager()->Reload(file.GetRoot(), WriteEventDocument));
      },
      [] { return std::atoi(GetEventManager()->GetCommandLineForTesting(0).c_str() + 1); });
}

}  // namespace
}  // namespace ZORAD
