#pragma once

// CTrafficItem: one traffic limit of <traffic-control>: at most `megabytes`
// MiB may be transferred below one directory within a window of `minutes`
// minutes. Its text is "megabytes,minutes,directory" (the directory may hold
// further commas), e.g. "10,60,/srv/ftp/pub".
//
// The directory is resolved when the item is read, as every configured
// directory is (platform/files/real_path.h), and an item applies to a file
// when that directory strictly contains the file's resolved real path
// (EngineUtil::IsPathPrefix, exact comparison). A relative or empty
// directory names nothing and limits nothing. Limits and windows are 64-bit,
// so a window of a month or more works.
//
// A plain value without a lock: its owner (CTrafficControl) serialises the
// allowance tests and the additions.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/clock.h"

namespace ZORAD {

class CTrafficItem {
 public:
  CTrafficItem() = default;

  // Reads "megabytes,minutes,directory": two unsigned decimal numbers (as
  // scanf's "%u" reads them), each followed by a comma, then the directory
  // (trailing '/' dropped). False (item unchanged) when a number or a comma
  // is missing or either number is 0.
  bool Parse(std::string_view text);
  // "megabytes,minutes,directory".
  std::string Format() const;

  // Starts a new window at |now| with nothing counted.
  void StartWindow(Tick now);
  // Whether the item limits a transfer of |path| (a resolved real path).
  bool AppliesTo(std::string_view path) const;
  // The allowance test: a window that has run out starts anew at |now|
  // (and then leaves room); otherwise room is left while the bytes counted
  // are below the limit.
  bool HasRoom(Tick now);
  void Add(uint64_t bytes) { counter_ += bytes; }

  // The directory as configured, and as resolved for matching.
  const std::string& GetDirectoryForTesting() const { return directory_; }
  const std::string& GetPath() const { return path_; }
  uint64_t GetLimitBytes() const { return static_cast<uint64_t>(megabytes_) * 1048576; }
  uint64_t GetWindowMs() const { return static_cast<uint64_t>(minutes_) * 60 * 1000; }
  uint64_t GetCounterForTesting() const { return counter_; }

 private:
  std::string directory_;
  std::string path_;
  uint32_t megabytes_ = 0;
  uint32_t minutes_ = 0;
  Tick windowStart_ = 0;
  uint64_t counter_ = 0;
};

}  // namespace ZORAD
