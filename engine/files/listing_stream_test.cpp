#include "engine/files/listing_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ZORAD {
namespace {

using State = CListingStream::State;

std::string TakeAll(CListingStream& stream, size_t most, State& last) {
  std::string text;
  for (;;) {
    const CListingStream::Piece piece = stream.Take(most);
    if (piece.state != State::kText) {
      last = piece.state;
      return text;
    }
    text.append(piece.data, piece.size);
  }
}

TEST(ListingStreamTest, ReaderGetsEveryPieceInOrderSplitAsItAsksThenTheEnd) {
  CListingStream stream;
  EXPECT_EQ(stream.Take(10).state, State::kWaiting);
  ASSERT_TRUE(stream.Append("abcdef"));
  ASSERT_TRUE(stream.Append(""));
  ASSERT_TRUE(stream.Append("gh"));
  const CListingStream::Piece first = stream.Take(4);
  ASSERT_EQ(first.state, State::kText);
  EXPECT_EQ(std::string(first.data, first.size), "abcd");
  State last{};
  EXPECT_EQ(TakeAll(stream, 4, last), "efgh");  // never across two pieces
  EXPECT_EQ(last, State::kWaiting);
  stream.Finish();
  EXPECT_FALSE(stream.Append("late"));
  EXPECT_EQ(stream.Take(4).state, State::kEnded);
}

// The builder appends while little waits; past that it is called back once
// the reader has taken enough, and a reader that goes frees what waits and
// drops the callback.
TEST(ListingStreamTest, TheBuilderWaitsForRoomPastABoundOfWaitingText) {
  CListingStream stream;
  const std::string piece(CListingStream::kMostWaitingBytes / 2, 'x');
  int rooms = 0;
  EXPECT_EQ(stream.AwaitRoom([&] { ++rooms; }), CListingStream::Room::kNow);
  stream.Append(piece);
  EXPECT_EQ(stream.AwaitRoom([&] { ++rooms; }), CListingStream::Room::kNow);
  stream.Append(piece);
  EXPECT_EQ(stream.AwaitRoom([&] { ++rooms; }), CListingStream::Room::kLater);
  EXPECT_EQ(stream.Take(100).size, 100u);
  EXPECT_EQ(rooms, 1);  // room for more
  State last{};
  EXPECT_EQ(TakeAll(stream, 1 << 20, last).size(), 2 * piece.size() - 100);
  EXPECT_EQ(rooms, 1);

  CListingStream gone;
  gone.Append(piece);
  gone.Append(piece);
  auto held = std::make_shared<int>(0);
  EXPECT_EQ(gone.AwaitRoom([held] { ++*held; }), CListingStream::Room::kLater);
  gone.Cancel();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(gone.AwaitRoom([] {}), CListingStream::Room::kGone);
  EXPECT_EQ(gone.Take(1).state, State::kWaiting);  // nothing kept for nobody
}

TEST(ListingStreamTest, FailureComesAfterTheTextAlreadyThere) {
  CListingStream stream;
  stream.Append("partial");
  stream.Fail();
  stream.Finish();  // the first end holds
  State last{};
  EXPECT_EQ(TakeAll(stream, 100, last), "partial");
  EXPECT_EQ(last, State::kFailed);
}

TEST(ListingStreamTest, ReadyIsCalledOnceWhenThereIsNewsAndNeverAfterCancel) {
  CListingStream stream;
  int calls = 0;
  stream.WhenReady([&] { ++calls; });
  EXPECT_EQ(calls, 0);
  stream.Append("x");
  stream.Append("y");
  EXPECT_EQ(calls, 1);
  stream.WhenReady([&] { ++calls; });  // text waits: called at once
  EXPECT_EQ(calls, 2);

  CListingStream gone;
  auto held = std::make_shared<int>(0);
  gone.WhenReady([held] { ++*held; });
  gone.Cancel();
  EXPECT_EQ(held.use_count(), 1);  // the callback and what it held are released
  EXPECT_FALSE(gone.Append("x"));
  gone.WhenReady([held] { ++*held; });
  gone.Finish();
  EXPECT_EQ(*held, 0);
}

// A builder thread and a reader that waits through WhenReady, as the data
// connection does: the reader ends with exactly the text built.
TEST(ListingStreamTest, ReaderOnAnotherThreadReceivesTheWholeText) {
  CListingStream stream;
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "line " + std::to_string(i) + "\r\n";
  std::thread builder([&] {
    for (size_t at = 0; at < expected.size(); at += 777) stream.Append(expected.substr(at, 777));
    stream.Finish();
  });
  std::mutex mutex;
  std::condition_variable wake;
  bool ready = false;
  std::string received;
  for (;;) {
    const CListingStream::Piece piece = stream.Take(500);
    if (piece.state == State::kText) {
      received.append(piece.data, piece.size);
      continue;
    }
    if (piece.state != State::kWaiting) {
      EXPECT_EQ(piece.state, State::kEnded);
      break;
    }
    {
      std::lock_guard<std::mutex> hold(mutex);
      ready = false;
    }
    stream.WhenReady([&] {
      std::lock_guard<std::mutex> hold(mutex);
      ready = true;
      wake.notify_one();
    });
    std::unique_lock<std::mutex> hold(mutex);
    wake.wait(hold, [&] { return ready; });
  }
  builder.join();
  EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace ZORAD
