#pragma once

// CListingPump makes a listing (CListingBuild) into the stream its reader
// sends from (CListingStream), on the blocking pool: piece after piece while
// the stream has room; when it has none, the pump lets its thread go and
// goes on in a new job once the reader has taken enough. So a listing holds
// a pool thread only while it reads the disk, never while its client is
// slow, and each of its pieces queues anew behind the work of other clients
// (the pool's turns, blocking_pool.h).
//
// It stops, and the stream fails (so that no reader takes a cut listing for
// a whole one), when its CJobStop asks (the client has gone, the engine
// ends) or a job cannot be queued; when the reader has gone (the stream
// cancelled) it just stops. A pump waiting for room is held by the stream
// alone: a reader that goes away frees it with the stream's Cancel.
//
// Thread-safe: one step runs at a time.

#include <functional>
#include <memory>

#include "engine/base/blocking_pool.h"

namespace ZORAD {

class CListingBuild;
class CListingStream;

class CListingPump : public std::enable_shared_from_this<CListingPump> {
 public:
  // Queues |step| on the blocking pool; false when it could not be queued.
  using Poster = std::function<bool(std::function<void()> step)>;

  // Makes |build| into |stream|: the first pieces at once on this thread
  // (which may block), the rest through |post|.
  static void Start(std::unique_ptr<CListingBuild> build, std::shared_ptr<CListingStream> stream, CJobStop stop,
                    Poster post);

  CListingPump(std::unique_ptr<CListingBuild> build, std::shared_ptr<CListingStream> stream, CJobStop stop,
               Poster post);
  ~CListingPump();

 private:
  // Appends pieces until the listing ends, the stream is full or the pump
  // is to stop.
  void Run();
  // The reader has made room: the next pieces, in a job of their own.
  void Continue();

  std::unique_ptr<CListingBuild> build_;
  const std::shared_ptr<CListingStream> stream_;
  const CJobStop stop_;
  const Poster post_;
};

}  // namespace ZORAD
