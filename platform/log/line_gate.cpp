#include "platform/log/line_gate.h"

namespace platform::log {
namespace {

// Entries examined at the back of the table for each line.
constexpr int kExpiriesPerLine = 2;

}  // namespace

LineGate::Entry::Entry(std::string_view name, const LineGateLimits& limits, Tick now)
    : source(name),
      own(limits.sourceBurst, limits.sourcePerMinute, now),
      quietShare(limits.sourceBurst / 16, limits.sourcePerMinute / 32, now) {}

LineGate::LineGate(const LineGateLimits& limits, Tick now)
    : limits_(limits), wholeLog_(limits.logBurst, limits.logPerMinute, now) {}

bool LineGate::Take(std::string_view source, LineKind kind, uint64_t bytes, Tick now, std::vector<Skipped>& tellFirst) {
  wholeLog_.Refill(now);
  Entry* entry = nullptr;
  if (!source.empty()) {
    entry = &Touch(source, now, tellFirst);
    ExpireFromBack(now, *entry, tellFirst);
    if (!SourceAllows(*entry, kind, bytes, now)) return false;
  } else {
    kind = LineKind::kKept;
  }
  if (!TakeForWholeLog(entry, kind, bytes, now)) return false;
  if (entry != nullptr) {
    entry->own.Take(bytes);
    if (MayTell(*entry, now)) TellSource(*entry, now, tellFirst);
  }
  if (!busyStopped_) TellWholeLog(tellFirst);
  return true;
}

LineGate::Entry& LineGate::Touch(std::string_view source, Tick now, std::vector<Skipped>& tell) {
  const auto found = bySource_.find(std::string(source));
  if (found != bySource_.end()) {
    lru_.splice(lru_.begin(), lru_, found->second);
    Entry& entry = lru_.front();
    entry.own.Refill(now);
    entry.quietShare.Refill(now);
    return entry;
  }
  if (lru_.size() >= limits_.maxSources && !lru_.empty()) Forget(std::prev(lru_.end()), now, tell);
  lru_.emplace_front(source, limits_, now);
  bySource_.emplace(lru_.front().source, lru_.begin());
  return lru_.front();
}

void LineGate::ExpireFromBack(Tick now, const Entry& keep, std::vector<Skipped>& tell) {
  for (int i = 0; i < kExpiriesPerLine && !lru_.empty(); ++i) {
    const auto last = std::prev(lru_.end());
    if (&*last == &keep) return;
    last->own.Refill(now);
    last->quietShare.Refill(now);
    if (!last->own.IsFull() || !last->quietShare.IsFull()) return;
    Forget(last, now, tell);
  }
}

void LineGate::Forget(Lru::iterator entry, Tick now, std::vector<Skipped>& tell) {
  TellSource(*entry, now, tell);
  bySource_.erase(entry->source);
  lru_.erase(entry);
}

bool LineGate::SourceAllows(Entry& entry, LineKind kind, uint64_t bytes, Tick now) {
  const Allowance& own = entry.own;
  bool allowed;
  if (kind == LineKind::kKept) {
    allowed = own.Has(bytes);
  } else if (entry.skipping && own.Level() < own.Burst() / 4) {
    allowed = false;
  } else {
    allowed = own.Has(bytes, own.Burst() / 8);
    entry.skipping = !allowed;
  }
  if (!allowed) CountSourceSkip(entry, now);
  return allowed;
}

bool LineGate::TakeForWholeLog(Entry* entry, LineKind kind, uint64_t bytes, Tick now) {
  const uint64_t burst = wholeLog_.Burst();
  bool taken;
  if (kind == LineKind::kKept) {
    taken = wholeLog_.Take(bytes);
  } else {
    if (busyStopped_ && wholeLog_.Level() >= burst / 2) busyStopped_ = false;
    taken = !busyStopped_ && wholeLog_.Take(bytes, burst / 4);
    if (!taken) {
      busyStopped_ = true;
      taken = IsQuiet(*entry, bytes) && wholeLog_.Take(bytes, burst / 8);
      if (taken) entry->quietShare.Take(bytes);
    }
  }
  if (!taken) CountWholeLogSkip(now);
  return taken;
}

bool LineGate::IsQuiet(const Entry& entry, uint64_t bytes) const {
  const Allowance& own = entry.own;
  return own.Level() >= own.Burst() - own.Burst() / 16 && entry.quietShare.Has(bytes);
}

void LineGate::CountSourceSkip(Entry& entry, Tick now) {
  ++untoldLines_;
  if (entry.skipped++ != 0) return;
  entry.firstSkip = now;
  entry.untoldPlace = untold_.insert(untold_.end(), bySource_.find(entry.source)->second);
}

void LineGate::CountWholeLogSkip(Tick now) {
  ++untoldLines_;
  if (wholeLogSkipped_++ == 0) wholeLogFirstSkip_ = now;
}

void LineGate::TellSource(Entry& entry, Tick now, std::vector<Skipped>& tell) {
  if (entry.skipped == 0) return;
  entry.told = true;
  entry.lastTold = now;
  tell.push_back(Skipped{Skipped::Scope::kSource, entry.source, 1, entry.skipped});
  untoldLines_ -= entry.skipped;
  entry.skipped = 0;
  untold_.erase(entry.untoldPlace);
}

void LineGate::TellWholeLog(std::vector<Skipped>& tell) {
  if (wholeLogSkipped_ == 0) return;
  tell.push_back(Skipped{Skipped::Scope::kWholeLog, std::string(), 0, wholeLogSkipped_});
  untoldLines_ -= wholeLogSkipped_;
  wholeLogSkipped_ = 0;
}

template <typename Waited, typename May>
void LineGate::TellWaiting(Waited waited, May may, Tick now, std::vector<Skipped>& tell) {
  size_t apart = 0;
  Skipped together{Skipped::Scope::kSources, std::string(), 0, 0};
  // In the order of their first skips; one told within the last
  // kTellApartMs stays in its place. Those are the sources told in the
  // last minute, so the walk stays bounded by them.
  for (auto place = untold_.begin(); place != untold_.end() && waited(**place);) {
    Entry& entry = **place;
    ++place;
    if (!may(entry)) continue;
    if (apart < kMostToldApart) {
      TellSource(entry, now, tell);
      ++apart;
      continue;
    }
    // One left over is told by its name all the same.
    if (together.sources++ == 0) together.source = entry.source;
    together.lines += entry.skipped;
    untoldLines_ -= entry.skipped;
    entry.skipped = 0;
    entry.told = true;
    entry.lastTold = now;
    untold_.erase(entry.untoldPlace);
  }
  if (together.sources == 1) together.scope = Skipped::Scope::kSource;
  if (together.sources != 0) tell.push_back(std::move(together));
}

void LineGate::TakeDue(Tick now, std::vector<Skipped>& tell) {
  TellWaiting([now](const Entry& entry) { return now >= entry.firstSkip + kTellAfterMs; },
              [now](const Entry& entry) { return MayTell(entry, now); }, now, tell);
  if (wholeLogSkipped_ != 0 && now >= wholeLogFirstSkip_ + kTellAfterMs) TellWholeLog(tell);
}

void LineGate::TakeUntold(std::vector<Skipped>& tell) {
  // The log closes: everything, however recently told; a telling now holds
  // back none after it (told at tick 0).
  TellWaiting([](const Entry&) { return true; }, [](const Entry&) { return true; }, 0, tell);
  TellWholeLog(tell);
}

}  // namespace platform::log
