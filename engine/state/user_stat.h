#pragma once

// CUserStat: the statistics of one account. Quota used, ratio credit,
// login, file and byte counters, the last login and logout times and the
// number of logins open now. Every CUserConf owns one; only users' entries
// are written to zoradstat.xml.
//
// Thread safety: sessions and automation calls reach one object at once.
// Every operation is safe from any thread; counters and times are guarded by
// the object's own mutex, a leaf lock (nothing else is taken while it is
// held). The open-login count is atomic so HasConnections never waits.
// Load runs during start-up only, before any connection exists.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/conf_unit.h"
#include "engine/base/wall_clock.h"

namespace ZORAD {

class CUserStat final : public CConfUnit {
 public:
  // All counters 0, all times 2000-01-01 00:00:00, addresses 0.
  explicit CUserStat(const WallClock& clock = SystemWallClock());
  CUserStat(const CUserStat&) = delete;
  CUserStat& operator=(const CUserStat&) = delete;

  // Reads the user's entry of zoradstat.xml: its 17 children by position,
  // names not compared. Throws CException when fewer than 17 exist (the
  // fields read so far keep their new values).
  void Load(const XmlNode& entry) override;
  // The 17 children of the entry, each 64-bit counter as its H/low pair.
  std::string Save() const override { return *SavedEntry(); }
  // The same text as last composed (it parsed then), kept while the
  // counters stay as they were: a document of a site's entries is joined
  // from them without copying any.
  std::shared_ptr<const std::string> SavedEntry() const;
  // The same with |item| (see SetItem) at |value| instead.
  std::string SaveWithItem(std::string_view item, uint64_t value) const;

  // A login from |address| (network byte order): open logins + 1, logins
  // ever + 1; the last login moves to "previous" (which the macros show).
  void OnLogin(uint32_t address);
  // Open logins - 1; the logout time is stamped.
  void OnLogout();
  bool HasConnections() const;

  void AddDownloadBytes(uint64_t count);
  void AddUploadBytes(uint64_t count);
  void AddDownloadFile();
  void AddUploadFile();

  // Adds |size| to the used quota; true when it now reaches |limit|.
  bool AddQuotaForTesting(uint64_t size, uint64_t limit);
  // Adds |size| to the used quota when the total stays within |limit|
  // (reaching it exactly is within); false, with nothing added, when it
  // would pass it.
  bool TryAddQuota(uint64_t size, uint64_t limit);
  // Takes |size| off the used quota, never below 0.
  void ReleaseQuota(uint64_t size);

  bool HasCredit(uint64_t amount) const;
  void AddCredit(uint64_t amount);
  // Takes |amount| off the credit, never below 0.
  void SpendCredit(uint64_t amount);

  // "currentquota" or "currentcredit" (exact case) := high * 2^32 + low;
  // any other name changes nothing and answers false.
  bool SetItem(std::string_view item, uint32_t low, uint32_t high);
  // Whether SetItem takes |item|.
  static bool IsItem(std::string_view item);

  // 14 numbers for the automation interface: quota, credit, logins, files
  // down, files up, bytes down, bytes up; each high word then low word.
  std::vector<uint32_t> GetUserStat() const;

  // The user macros ($(TOTALUSERCONNS), $(LASTLOGINIP), $(CURQUOTA), ...).
  std::string ExpandMacros(std::string_view text) const;

 private:
  struct Counters {
    uint64_t currentquota = 0;
    uint64_t currentcredit = 0;
    uint64_t connections = 0;
    uint64_t downloadfiles = 0;
    uint64_t uploadfiles = 0;
    uint64_t downloadbytes = 0;
    uint64_t uploadbytes = 0;
    DateTime lastlogintime;
    DateTime previouslogintime;
    DateTime lastlogouttime;
    uint32_t loginaddress = 0;
    uint32_t previousloginaddress = 0;
    bool operator==(const Counters&) const = default;
  };

  Counters Snapshot() const;
  static std::string SaveCounters(const Counters& counters);
  // The counter SetItem names |item|, or null.
  static uint64_t* Item(Counters& counters, std::string_view item);

  const WallClock& clock_;
  mutable std::mutex mutex_;
  Counters counters_;
  // The text of the counters last saved: most users of a large site are
  // idle between two saves, and their entries are not composed again.
  mutable Counters savedCounters_;                       // guarded by mutex_
  mutable std::shared_ptr<const std::string> savedText_;  // guarded by mutex_; of savedCounters_
  std::atomic<int32_t> openLogins_{0};
};

}  // namespace ZORAD
