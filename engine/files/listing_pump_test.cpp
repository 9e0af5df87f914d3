#include "engine/files/listing_pump.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "engine/files/listing_build.h"
#include "engine/files/listing_stream.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using State = CListingStream::State;

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// The steps a pump queues, run by hand.
class Steps {
 public:
  CListingPump::Poster Poster() {
    return [this](std::function<void()> step) {
      if (!accept) return false;
      queued.push_back(std::move(step));
      return true;
    };
  }
  bool RunOne() {
    if (queued.empty()) return false;
    std::function<void()> step = std::move(queued.front());
    queued.pop_front();
    step();
    return true;
  }
  std::deque<std::function<void()>> queued;
  bool accept = true;
};

class ListingPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    big_ = dir_.file("big");
    std::filesystem::create_directory(big_);
    for (int i = 0; i < 3000; ++i) dir_.write("big/file-with-a-longish-name-" + std::to_string(i) + ".dat", "x");
  }
  std::unique_ptr<CListingBuild> Build() {
    return std::make_unique<CListingBuild>(CDirListing({}, nullptr), big_, CListingBuild::Form::kList);
  }
  std::string Whole() {
    std::string text;
    for (auto build = Build(); build->Next(text);) {
    }
    return text;
  }
  // Takes what waits; the state that ended the taking.
  static State TakeAll(CListingStream& stream, std::string& text) {
    for (;;) {
      const CListingStream::Piece piece = stream.Take(1 << 20);
      if (piece.state != State::kText) return piece.state;
      text.append(piece.data, piece.size);
    }
  }

  zora_testing::TempDir dir_;
  std::string big_;
};

// Pieces are made while they find room; the next ones in a job of their own
// once the reader has taken what waits.
TEST_F(ListingPumpTest, PiecesFollowTheReadersPaceEachBatchInAJobOfItsOwn) {
  const std::string whole = Whole();
  ASSERT_GT(whole.size(), 2 * CListingStream::kMostWaitingBytes);
  auto stream = std::make_shared<CListingStream>();
  Steps steps;
  CListingPump::Start(Build(), stream, CJobStop(), steps.Poster());
  EXPECT_TRUE(steps.queued.empty());  // full: it waits for the reader, holding no job
  std::string received;
  size_t jobs = 0;
  for (;;) {
    const State state = TakeAll(*stream, received);
    if (state != State::kWaiting) {
      EXPECT_EQ(state, State::kEnded);
      break;
    }
    ASSERT_TRUE(steps.RunOne());
    ++jobs;
  }
  EXPECT_EQ(received, whole);
  EXPECT_GE(jobs, 1u);
  EXPECT_TRUE(steps.queued.empty());
}

// A client that goes, an engine that ends or a job that cannot be queued:
// the listing stops and its reader never takes it for whole; a reader that
// goes frees the pump and its directory.
TEST_F(ListingPumpTest, StopsWhenItsClientGoesOrItsJobIsRefused) {
  std::stop_source client;
  auto stream = std::make_shared<CListingStream>();
  Steps steps;
  CListingPump::Start(Build(), stream, CJobStop(client.get_token(), {}), steps.Poster());
  client.request_stop();
  std::string received;
  ASSERT_EQ(TakeAll(*stream, received), State::kWaiting);
  ASSERT_TRUE(steps.RunOne());
  EXPECT_EQ(TakeAll(*stream, received), State::kFailed);
  EXPECT_LT(received.size(), Whole().size());

  auto refused = std::make_shared<CListingStream>();
  CListingPump::Start(Build(), refused, CJobStop(), steps.Poster());
  steps.accept = false;
  EXPECT_EQ(TakeAll(*refused, received), State::kFailed);

  const size_t before = OpenDescriptors();
  auto abandoned = std::make_shared<CListingStream>();
  CListingPump::Start(Build(), abandoned, CJobStop(), steps.Poster());
  EXPECT_EQ(OpenDescriptors(), before + 1);  // the directory, waiting for room
  abandoned->Cancel();
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace ZORAD
