#pragma once

// GatedLog: a log's LineGate (line_gate.h) with its clock and its words,
// for a writer of one log file or stream: every line passes the gate, the
// lines telling skips are written before it, and the owner tells what is
// due every few seconds and everything when the log closes.
//
// A line names its source, or is named by its own text: the text up to its
// first ':' (at most kMaxSourceLength bytes), which is what stays the same
// between lines of one kind ("event onfile_downloaded: program ...", an
// exception's tag "E_GT_USS:  ..."). A line weighs its text and the stamp
// and line end its writer adds.
//
// Not thread-safe: the owner holds its own lock around each call and the
// writes it makes, so told lines and lines keep their order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/log/allowance.h"
#include "platform/log/line_gate.h"
#include "platform/log/skipped_text.h"

namespace platform::log {

struct LineOrigin {
  std::string_view source;  // empty: named by the line's text
  LineKind kind = LineKind::kOrdinary;
};

// The source a line of |text| is named by.
std::string_view SourceOfLine(std::string_view text);

class GatedLog {
 public:
  using Clock = std::function<Tick()>;
  // Writes one line of |text|; the writer stamps and ends it.
  using Writer = std::function<void(std::string_view text)>;

  static constexpr size_t kMaxSourceLength = 64;
  // What a writer adds to each line's text, about: a stamp and a line end.
  static constexpr uint64_t kLineFrame = 24;

  explicit GatedLog(const LineGateLimits& limits, SourceNouns nouns = SourceNouns(), Clock clock = SteadyMilliseconds);

  // Writes |text| through |write| when the gate lets it through, after the
  // lines that tell skips due before it. True when it was written.
  bool Write(std::string_view text, const LineOrigin& origin, const Writer& write);
  // The lines telling skips that have waited long enough (call every few
  // seconds).
  void TellDue(const Writer& write);
  // The lines telling every skip not told yet (the log closes).
  void TellAll(const Writer& write);

  uint64_t UntoldLines() const { return gate_.UntoldLines(); }
  const LineGateLimits& Limits() const { return gate_.Limits(); }

 private:
  void WriteTold(const Writer& write);

  SourceNouns nouns_;
  Clock clock_;
  LineGate gate_;
  std::vector<LineGate::Skipped> told_;  // reused
};

}  // namespace platform::log
