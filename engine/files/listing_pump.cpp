/*
 * Start makes a shared pump and runs it at once on the calling thread. Run loops: it checks the
 * stop, asks the stream for room, builds one piece and appends it, until the listing ends or room
 * runs out. On kLater the stream keeps a callback holding the pump, and Continue posts Run again
 * as a new job.
 */
#include "engine/files/listing_pump.h"

#include <string>
#include <utility>

#include "engine/files/listing_build.h"
#include "engine/files/listing_stream.h"

namespace ZORAD {

void CListingPump::Start(std::unique_ptr<CListingBuild> build, std::shared_ptr<CListingStream> stream, CJobStop stop,
                         Poster post) {
  std::make_shared<CListingPump>(std::move(build), std::move(stream), std::move(stop), std::move(post))->Run();
}

CListingPump::CListingPump(std::unique_ptr<CListingBuild> build, std::shared_ptr<CListingStream> stream,
                           CJobStop stop, Poster post)
    : build_(std::move(build)), stream_(std::move(stream)), stop_(std::move(stop)), post_(std::move(post)) {}

CListingPump::~CListingPump() = default;

void CListingPump::Run() {
  try {
    for (;;) {
      // Failing rather than finishing keeps the reader from taking a cut listing for a whole one.
      if (stop_.Requested()) return stream_->Fail();
      // Once Start returns, this captured pointer held by the stream is what keeps a waiting pump
      // alive.
      switch (stream_->AwaitRoom([self = shared_from_this()] { self->Continue(); })) {
        case CListingStream::Room::kGone: return;
        case CListingStream::Room::kLater: return;
        case CListingStream::Room::kNow: break;
      }
      std::string piece;
      const bool more = build_->Next(piece);
      // False means the reader has gone or the stream has ended: stop without Finish.
      if (!stream_->Append(std::move(piece))) return;
      if (!more) return stream_->Finish();
    }
  } catch (...) {
    // The reader gets kFailed instead of waiting for ever.
    stream_->Fail();
    throw;
  }
}

void CListingPump::Continue() {
  if (!post_([self = shared_from_this()] { self->Run(); })) stream_->Fail();
}

}  // namespace ZORAD
