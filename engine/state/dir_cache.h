#pragma once

// CDirCache: the <dircache> item of the server and, in memory only, the
// cache of directory listings that LIST and STAT serve while they are fresh,
// so that a directory listed again soon is not read from the disk again.
//
//   <dircache>
//   <maxcachedlisting>100</maxcachedlisting>
//   <timeout>30</timeout>
//   </dircache>
//
// maxcachedlisting is the most listings held, timeout the seconds for which
// a stored listing is served; either at 0 switches the cache off.
//
// A listing is keyed by the user and the real directory path (both compared
// exactly), so one user's view (with that user's virtual entries and hidden
// files) is never served to another. An entry has expired once `timeout`
// seconds have passed since it was stored; an expired entry is not served
// but keeps its place until it is stored again or overwritten. When the
// cache is full a new listing overwrites an expired entry when there is
// one, else the entry used least recently (of several used at the same
// moment, the one added last).
//
// Cost: lookups, stores and the choice of victim take logarithmic time in
// the number of entries, which never exceeds maxcachedlisting.
//
// Thread safety: every member may be called from any thread at any time.
// Settings and entries sit behind the object's own leaf lock (nothing else
// is taken while it is held); listings are copied in and out under it. Load
// and assignment replace everything at once: a configuration freshly loaded
// has no entries, so replacing the live item with one empties the cache.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/conf_unit.h"

namespace ZORAD {

class CDirCache final : public CConfUnit {
 public:
  // |clock| must outlive the object.
  explicit CDirCache(const Clock& clock = SystemClock());
  // Copies take the settings and the entries; each object keeps its own
  // lock, and an assigned-to object keeps its own clock.
  CDirCache(const CDirCache& other);
  CDirCache& operator=(const CDirCache& other);

  // Replaces settings and entries: the object becomes what a new one loaded
  // from |element| is. Missing leaves read as 0; an element without
  // children reads as the cache switched off.
  void Load(const XmlNode& element) override;
  // The item when the configuration has no <dircache>: switched off.
  void LoadDefaults();
  std::string Save() const override;

  // True, with the listing copied to |listing|, when a fresh listing of
  // |directory| is stored for |user|; the entry counts as used now.
  bool Lookup(std::string_view user, std::string_view directory, std::string& listing);
  // Stores or refreshes the listing of |directory| for |user|.
  void Store(std::string_view user, std::string_view directory, std::string_view listing);
  // Drops the stored listings of |directory| of every user, for a caller
  // that has just changed that directory.
  void DropDirectory(std::string_view directory);
  // Drops every entry.
  void Clear();

  // Whether listings are kept at all, so that a caller can spare itself
  // gathering a text the cache would only throw away.
  bool IsEnabled() const;
  size_t GetEntryCountForTesting() const;
  uint32_t GetMaxCachedListingForTesting() const;
  uint32_t GetTimeout() const;

 private:
  struct Settings {
    uint32_t maxcachedlisting = 0;
    uint32_t timeout = 0;
  };
  struct Entry {
    std::string user;
    std::string directory;
    std::string listing;
    Tick stored = 0;
    Tick lastUse = 0;
  };
  using Stamp = std::pair<Tick, size_t>;  // a tick and a slot
  // Least recent use first; among equal uses the later slot first.
  struct LeastRecentFirst {
    bool operator()(const Stamp& a, const Stamp& b) const {
      return a.first != b.first ? a.first < b.first : a.second > b.second;
    }
  };
  struct Entries {
    std::vector<Entry> slots;  // in the order entries were added
    std::vector<size_t> freeSlots;  // slots emptied by DropDirectory
    // directory -> user -> slot
    std::map<std::string, std::map<std::string, size_t, std::less<>>, std::less<>> index;
    std::set<Stamp> byStored;
    std::set<Stamp, LeastRecentFirst> byLastUse;
  };

  bool IsOn() const { return settings_.maxcachedlisting != 0 && settings_.timeout != 0; }
  bool IsExpired(Tick stored, Tick now) const;
  const size_t* FindSlot(std::string_view user, std::string_view directory) const;
  size_t TakeSlot(Tick now);
  void Fill(size_t slot, std::string_view user, std::string_view directory, std::string_view listing, Tick now);
  void Touch(size_t slot, Tick now);
  void Unindex(size_t slot);

  const Clock* clock_;
  mutable std::mutex mutex_;
  Settings settings_;
  Entries entries_;
};

}  // namespace ZORAD
