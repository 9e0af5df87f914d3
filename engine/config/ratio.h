#pragma once

// CRatio is the <ratio> item of a user or group: the download/upload credit
// rule. Uploads earn credit, downloads spend it; the session counts bytes or
// files, per session or over all sessions, as the count method says.
//
//   <ratio>
//   <enable>1</enable>
//   <countmethod>bytes_persession</countmethod>
//   <downloadratio>1</downloadratio>
//   <uploadratio>1</uploadratio>
//   <initialcreditH>0</initialcreditH><initialcredit>1048576</initialcredit>
//   </ratio>
//
// Thread safety: a CRatio is a value. It is changed only by Load and
// assignment, while its owner builds a new account configuration that no
// other thread sees yet; afterwards it is immutable and every const member
// may be called from any number of threads. It has no runtime state.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/conf_unit.h"

namespace ZORAD {

// How the session counts what it transfers against the credit.
enum CountMethod : int {
  kBytesPerSession = 1,
  kBytesAllSession = 2,
  kFilesPerSession = 3,
  kFilesAllSession = 4,
};

// "bytes_persession" 1, "bytes_allsession" 2, "files_persession" 3,
// "files_allsession" 4 (exact case); any other text 2.
int CountMethodFromName(std::string_view name);
// The name of 1, 3 or 4; "bytes_allsession" for 2 and any other value.
const char* CountMethodName(int method);

class CRatio : public CConfUnit {
 public:
  static constexpr uint64_t kDefaultInitialCredit = 1048576;

  // Disabled, bytes per session, 1:1, the default initial credit.
  CRatio() = default;

  // An element without children gives a disabled rule; missing leaves take
  // the defaults above.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  bool IsEnabled() const { return enable_; }
  int GetCountMethod() const { return countMethod_; }
  uint32_t GetDownloadRatioForTesting() const { return downloadRatio_; }
  uint32_t GetUploadRatioForTesting() const { return uploadRatio_; }
  uint64_t GetInitialCredit() const { return initialCredit_; }

  // The credit earned by |count| uploaded bytes or files:
  // downloadratio x count / uploadratio, rounded down, computed without
  // overflow and capped at the largest 64-bit value. An upload ratio of 0
  // earns nothing.
  uint64_t CalcCredit(uint64_t count) const;

 private:
  bool enable_ = false;
  int countMethod_ = kBytesPerSession;
  uint32_t downloadRatio_ = 1;
  uint32_t uploadRatio_ = 1;
  uint64_t initialCredit_ = kDefaultInitialCredit;
};

}  // namespace ZORAD
