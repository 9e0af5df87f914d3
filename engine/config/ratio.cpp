/*
 * Maps count-method names to their numbers and back, and reads, writes and applies a ratio rule.
 * Load sets each member to its default just before reading its leaf through CLeafReader, so an
 * absent leaf keeps that default. Save writes the same leaves back. It splits the 64-bit initial
 * credit into high and low 32-bit halves, which Load joins again. CalcCredit is the only
 * arithmetic and uses the two loaded ratios.
 */
#include "engine/config/ratio.h"

#include <limits>

#include "engine/base/leaf_reader.h"

namespace ZORAD {

namespace {

// Both lookups below scan this one table, so for the four listed values a name and its number map
// onto each other.
struct MethodName {
  int method;
  const char* name;
};

constexpr MethodName kMethodNames[] = {
    {kBytesPerSession, "bytes_persession"},
    {kBytesAllSession, "bytes_allsession"},
    {kFilesPerSession, "files_persession"},
    {kFilesAllSession, "files_allsession"},
};

}  // namespace

int CountMethodFromName(std::string_view name) {
  for (const MethodName& entry : kMethodNames) {
    // The comparison is exact and case-sensitive: "FILES_ALLSESSION" matches nothing and falls
    // through to kBytesAllSession (2).
    if (name == entry.name) return entry.method;
  }
  return kBytesAllSession;
}

const char* CountMethodName(int method) {
  for (const MethodName& entry : kMethodNames) {
    if (method == entry.method) return entry.name;
  }
  // This fallback is the name of kBytesAllSession, so an unknown value saves as "bytes_allsession"
  // and reloads as 2.
  return "bytes_allsession";
}

void CRatio::Load(const XmlNode& element) {
  // An element with no children only clears enable_; every other member keeps the value it already
  // held.
  if (!element.FirstChild()) {
    enable_ = false;
    return;
  }
  CLeafReader leaves(element);
  enable_ = false;
  leaves.ReadBool("enable", enable_);
  std::string method;
  // An absent countmethod gives kBytesPerSession (1), but a present unknown or empty one gives
  // kBytesAllSession (2).
  countMethod_ = leaves.ReadText("countmethod", method) ? CountMethodFromName(method) : kBytesPerSession;
  downloadRatio_ = 1;
  leaves.ReadUInt("downloadratio", downloadRatio_);
  uploadRatio_ = 1;
  leaves.ReadUInt("uploadratio", uploadRatio_);
  uint32_t high = 0;
  uint32_t low = static_cast<uint32_t>(kDefaultInitialCredit);
  leaves.ReadUInt("initialcreditH", high);
  leaves.ReadUInt("initialcredit", low);
  // For example, high 1 and low 5 give 4294967301; with both leaves absent the result is 0 and
  // 1048576, so the default credit.
  initialCredit_ = (static_cast<uint64_t>(high) << 32) | low;
}

std::string CRatio::Save() const {
  std::string text = "<ratio>\r\n";
  text += "<enable>" + std::string(XmlUtil::BoolToText(enable_)) + "</enable>\r\n";
  text += "<countmethod>" + std::string(CountMethodName(countMethod_)) + "</countmethod>\r\n";
  text += "<downloadratio>" + std::to_string(downloadRatio_) + "</downloadratio>\r\n";
  text += "<uploadratio>" + std::to_string(uploadRatio_) + "</uploadratio>\r\n";
  // No CRLF follows this leaf, which keeps both credit halves on one line, as the tests' exact
  // text expects.
  text += "<initialcreditH>" + std::to_string(static_cast<uint32_t>(initialCredit_ >> 32)) +
          "</initialcreditH>";
  text += "<initialcredit>" + std::to_string(static_cast<uint32_t>(initialCredit_)) +
          "</initialcredit>\r\n";
  text += "</ratio>\r\n";
  return text;
}

uint64_t CRatio::CalcCredit(uint64_t count) const {
  // This guards the division below; an upload ratio of 0 earns nothing.
  if (uploadRatio_ == 0) return 0;
  // The product of a 32-bit ratio and a 64-bit count fits in 96 bits. For example, 4000000000 ×
  // 2^33 overflows 64 bits but is exact here, and dividing by 2 gives 2000000000 × 2^33.
  unsigned __int128 credit = static_cast<unsigned __int128>(downloadRatio_) * count / uploadRatio_;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // With an upload ratio of 1 the quotient can still exceed 64 bits, so it is clamped.
  return credit > kMax ? kMax : static_cast<uint64_t>(credit);
}

}  // namespace ZORAD
