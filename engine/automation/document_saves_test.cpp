#include "engine/automation/document_saves.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/config/engine_util.h"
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

  // Several threads each apply the next revision (|apply|, one at a time, so
  // the live state only moves forward) and then save (|save|, all at once)
  // while a watcher reads |document|: the file never goes back to an older
  // revision and ends at the newest.
  void ExpectSavesNeverGoBackwards(const char* document, const std::function<void(int)>& apply,
                                   void (*save)()) {
    const std::string path = dir_.file(document);
    constexpr int kSavers = 6;
    constexpr int kSavesEach = 12;
    std::mutex applying;
    int revision = 0;
    std::atomic<bool> saving{true};
    int backwards = 0;
    std::thread watcher([&] {
      for (int newest = -1; saving.load();) {
        const int now = RevisionOnDisk(path);
        if (now < newest) ++backwards;
        newest = std::max(newest, now);
      }
    });
    std::vector<std::thread> savers;
    for (int t = 0; t < kSavers; ++t)
      savers.emplace_back([&] {
        for (int i = 0; i < kSavesEach; ++i) {
          {
            std::lock_guard<std::mutex> hold(applying);
            apply(++revision);
          }
          save();
        }
      });
    for (std::thread& saver : savers) saver.join();
    saving = false;
    watcher.join();
    EXPECT_EQ(backwards, 0) << document;
    EXPECT_EQ(RevisionOnDisk(path), kSavers * kSavesEach) << document;
  }

  zora_testing::TempDir dir_;
};

TEST_F(DocumentSavesTest, ConcurrentSavesOfOneDocumentNeverTakeItsFileBackwards) {
  ExpectSavesNeverGoBackwards(
      kReplyDocument,
      [](int revision) {
        CXMLFile file;
        file.LoadXML(ReplyDocument(revision));
        g_pReplyTable->LoadDocument(file.GetRoot());
      },
      SaveReplyConfig);
  ExpectSavesNeverGoBackwards(
      kEventDocument,
      [](int revision) {
        CXMLFile file;
        file.LoadXML(EventDocument(revision));
        ASSERT_TRUE(GetEventManager()->Reload(file.GetRoot()));
      },
      SaveEventConfig);
}

}  // namespace
}  // namespace ZORAD
