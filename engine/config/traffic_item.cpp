#include "engine/config/traffic_item.h"

#include "platform/text/c_number.h"
#include "engine/base/engine_util.h"
#include "platform/files/real_path.h"

namespace ZORAD {
namespace {

// A "%u" followed by a comma at |pos|; advances |pos| past the comma.
bool ScanNumberAndComma(std::string_view text, size_t& pos, uint32_t& value) {
  size_t used = 0;
  if (!platform::text::ScanCUnsigned(text.substr(pos), value, used)) return false;
  pos += used;
  if (pos >= text.size() || text[pos] != ',') return false;
  ++pos;
  return true;
}

}  // namespace

bool CTrafficItem::Parse(std::string_view text) {
  size_t pos = 0;
  uint32_t megabytes = 0;
  uint32_t minutes = 0;
  if (!ScanNumberAndComma(text, pos, megabytes) || !ScanNumberAndComma(text, pos, minutes)) return false;
  if (megabytes == 0 || minutes == 0) return false;
  megabytes_ = megabytes;
  minutes_ = minutes;
  directory_ = EngineUtil::AddLongPathPrefix(text.substr(pos));
  path_ = platform::files::ResolveConfiguredPath(directory_);
  return true;
}

std::string CTrafficItem::Format() const {
  return std::to_string(megabytes_) + "," + std::to_string(minutes_) + "," +
         EngineUtil::StripLongPathPrefix(directory_);
}

void CTrafficItem::StartWindow(Tick now) {
  windowStart_ = now;
  counter_ = 0;
}

bool CTrafficItem::AppliesTo(std::string_view path) const {
  return !path_.empty() && EngineUtil::IsPathPrefix(path_, path);
}

bool CTrafficItem::HasRoom(Tick now) {
  // A window stamped ahead of now (a clock set back) has not run out.
  if (now >= windowStart_ && now - windowStart_ >= GetWindowMs()) {
    StartWindow(now);
    return true;
  }
  return counter_ < GetLimitBytes();
}

}  // namespace ZORAD
