#pragma once

// LineGate: how much may be written to one log, by each source and in all.
// Without it whoever can make a program log (a client, a local user, a
// broken peer) fills the disk, or buries the lines an administrator needs
// under lines nobody reads.
//
// Every line is weighed (in bytes, or whatever the owner counts) against
// two allowances that grow back with time (allowance.h): its source's and
// the whole log's. A source is whatever makes the line: a client address,
// a kind of message, a local user. Lines are of two kinds:
//
//  - kept lines: what an administrator needs to see an intrusion (a login,
//    a refused login, a file written or deleted, a block, a refusal). They
//    may spend the whole of both allowances;
//  - ordinary lines: everything else. They leave the last eighth of their
//    source's allowance and of the whole log's to kept lines, so no flood
//    of ordinary lines, from one source or from many, can spend what the
//    kept lines have.
//
// Once an ordinary line of a source is skipped, its ordinary lines stay
// skipped until the source holds a quarter of its allowance again, so that
// a flood shows as a gap with one line telling its size, not as lines with
// holes in between.
//
// The whole log: busy sources (ordinary lines of sources that have spent a
// sixteenth of their own allowance) stop once three quarters of it are
// spent, and go on when half is there again. Between a quarter and an
// eighth it is kept for quiet sources, so that ordinary lines of others
// still show beside a flood from many sources; but each source may draw on
// that share only so much (a sixteenth of its allowance at once, a
// thirty-second of its rate a minute), so that many sources sending just
// below their own rate cannot hold it forever.
//
// Telling. Skipped lines are counted and told in one line (Skipped) with
// their count: a source's before its next line that is written, the whole
// log's before the next line once busy sources write again; and whatever
// has waited kTellAfterMs since its first skip by TakeDue, which the owner
// calls at least every few seconds, so that every skip is told within a
// minute even when nothing more is written; and all of it by TakeUntold,
// when the log closes. A source's skips are told at most once every
// kTellApartMs, with all that gathered since: a source whose kept lines
// still pass while its ordinary ones are skipped would otherwise have a
// telling line between most of its lines. A sweep tells at most kMostToldApart sources one by
// one and the rest together in one line, so telling stays bounded however
// many sources skip. A source that leaves the table has its skips told
// then.
//
// A line without a source (the owner's own lines, bounded elsewhere) is
// weighed against the whole log's allowance only, as a kept line.
//
// Cost: O(1) per line (one hash look-up and a move to the front of a list)
// and bounded memory. The table of sources holds at most maxSources; the
// least recently seen goes first when it is full, and each line lets at
// most two sources whose allowances have grown back whole leave from the
// back, so a source that stopped logging is forgotten.
//
// The time comes from outside, so tests drive it. Not thread-safe: the
// owner serialises.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/log/allowance.h"

namespace platform::log {

enum class LineKind { kOrdinary, kKept };

struct LineGateLimits {
  uint64_t sourceBurst = 0;
  uint64_t sourcePerMinute = 0;
  uint64_t logBurst = 0;
  uint64_t logPerMinute = 0;
  size_t maxSources = 0;
};

class LineGate {
 public:
  // A skip waits at most this long after its first line to be told (plus
  // the owner's period of TakeDue).
  static constexpr Tick kTellAfterMs = 30000;
  // A source's skips are told no sooner than this after its last telling.
  static constexpr Tick kTellApartMs = 60000;
  // Sources told one by one in one sweep; more are told together.
  static constexpr size_t kMostToldApart = 16;

  // What one telling line reports.
  struct Skipped {
    enum class Scope {
      kSource,    // |lines| of |source|, over its own allowance
      kSources,   // |lines| of |sources| sources together, over their own
      kWholeLog,  // |lines| over the whole log's allowance
    };
    Scope scope = Scope::kSource;
    std::string source;
    uint64_t sources = 0;
    uint64_t lines = 0;
  };

  LineGate(const LineGateLimits& limits, Tick now);

  // A line of |bytes| from |source| (empty: the owner's own) is due at
  // |now|: true when it is to be written. The skips to tell before it (and
  // before anything else is written) are appended to |tellFirst|.
  bool Take(std::string_view source, LineKind kind, uint64_t bytes, Tick now, std::vector<Skipped>& tellFirst);
  // The skips that have waited kTellAfterMs, now told.
  void TakeDue(Tick now, std::vector<Skipped>& tell);
  // Every skip not told yet, now told: the log closes.
  void TakeUntold(std::vector<Skipped>& tell);

  const LineGateLimits& Limits() const { return limits_; }
  // Lines skipped and not told yet, of every source and the whole log.
  uint64_t UntoldLines() const { return untoldLines_; }
  size_t SourceCountForTesting() const { return lru_.size(); }

 private:
  struct Entry {
    Entry(std::string_view name, const LineGateLimits& limits, Tick now);

    std::string source;
    Allowance own;
    Allowance quietShare;   // what it may still draw from the whole log's share for quiet sources
    bool skipping = false;  // its ordinary lines are skipped until own holds a quarter again
    uint64_t skipped = 0;   // untold
    Tick firstSkip = 0;
    bool told = false;  // its skips were told once, at lastTold
    Tick lastTold = 0;
    std::list<std::list<Entry>::iterator>::iterator untoldPlace;  // in untold_ while skipped != 0
  };
  using Lru = std::list<Entry>;

  // The source's entry, made (and the table kept within its bound) when
  // missing, moved to the front and refilled to |now|.
  Entry& Touch(std::string_view source, Tick now, std::vector<Skipped>& tell);
  // Lets entries whose allowances have grown back whole leave from the back.
  void ExpireFromBack(Tick now, const Entry& keep, std::vector<Skipped>& tell);
  void Forget(Lru::iterator entry, Tick now, std::vector<Skipped>& tell);
  // Whether the source's own allowance lets the line through (nothing
  // spent); counts a skip of the source when not.
  bool SourceAllows(Entry& entry, LineKind kind, uint64_t bytes, Tick now);
  // Spends the whole log's allowance for the line; counts a skip of the
  // whole log when it cannot.
  bool TakeForWholeLog(Entry* entry, LineKind kind, uint64_t bytes, Tick now);
  bool IsQuiet(const Entry& entry, uint64_t bytes) const;
  void CountSourceSkip(Entry& entry, Tick now);
  void CountWholeLogSkip(Tick now);
  // The entry's untold skips, now told.
  void TellSource(Entry& entry, Tick now, std::vector<Skipped>& tell);
  // Whether the entry's skips may be told at |now|: kTellApartMs after
  // their last telling.
  static bool MayTell(const Entry& entry, Tick now) { return !entry.told || now >= entry.lastTold + kTellApartMs; }
  void TellWholeLog(std::vector<Skipped>& tell);
  // Tells the waiting sources from the front while |waited| says so, those
  // of them |may| lets: the first kMostToldApart one by one, the rest
  // together.
  template <typename Waited, typename May>
  void TellWaiting(Waited waited, May may, Tick now, std::vector<Skipped>& tell);

  const LineGateLimits limits_;
  Lru lru_;  // most recently seen first
  std::unordered_map<std::string, Lru::iterator> bySource_;
  std::list<Lru::iterator> untold_;  // sources with untold skips, the earliest first skip first
  Allowance wholeLog_;
  bool busyStopped_ = false;  // busy sources are stopped until it holds half again
  uint64_t wholeLogSkipped_ = 0;
  Tick wholeLogFirstSkip_ = 0;
  uint64_t untoldLines_ = 0;
};

}  // namespace platform::log
