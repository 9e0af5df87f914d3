/*
 * Keeps per-user directory listings in a vector of slots that three structures point into: the
 * directory-then-user index for lookups, a set ordered by store tick for finding an expired
 * victim, and a set ordered by last use for the least recently used one. Every change to a slot's
 * key or ticks first removes its old stamps (Unindex, Touch, DropDirectory) and then inserts new
 * ones, so each set holds one stamp per live slot and byStored's size is the live entry count.
 * Public members lock the mutex and then call the private helpers, which assume it is held.
 */
#include "engine/state/dir_cache.h"

#include "engine/base/leaf_reader.h"

namespace ZORAD {

CDirCache::CDirCache(const Clock& clock) : clock_(&clock) {}

// Only |other| is locked, since the object being built is not yet shared; the base is
// default-constructed rather than copied.
CDirCache::CDirCache(const CDirCache& other) : CConfUnit(), clock_(other.clock_) {
  std::lock_guard lock(other.mutex_);
  settings_ = other.settings_;
  entries_ = other.entries_;
}

CDirCache& CDirCache::operator=(const CDirCache& other) {
  if (this == &other) return *this;
  // The source is copied into locals under its own lock, and this lock is taken only afterwards,
  // so the two mutexes are never held together and two objects assigned to each other at once
  // cannot deadlock.
  Settings settings;
  Entries entries;
  {
    std::lock_guard lock(other.mutex_);
    settings = other.settings_;
    entries = other.entries_;
  }
  std::lock_guard lock(mutex_);
  settings_ = settings;
  entries_ = std::move(entries);
  return *this;
}

void CDirCache::Load(const XmlNode& element) {
  Settings loaded;
  if (element.FirstChild()) {
    CLeafReader reader(element);
    reader.ReadUInt("maxcachedlisting", loaded.maxcachedlisting);
    reader.ReadUInt("timeout", loaded.timeout);
  }
  std::lock_guard lock(mutex_);
  settings_ = loaded;
  entries_ = Entries();
}

void CDirCache::LoadDefaults() {
  std::lock_guard lock(mutex_);
  settings_ = Settings();
  entries_ = Entries();
}

// Only the copy of the settings happens under the lock; the text is built outside it.
std::string CDirCache::Save() const {
  Settings s;
  {
    std::lock_guard lock(mutex_);
    s = settings_;
  }
  return "<dircache>\r\n<maxcachedlisting>" + std::to_string(s.maxcachedlisting) +
         "</maxcachedlisting>\r\n<timeout>" + std::to_string(s.timeout) + "</timeout>\r\n</dircache>\r\n";
}

// Ticks count thousandths of a second here: timeout 30 gives a limit of 30000, so a listing stored
// at 7000 is served through 36999 and has expired from 37000.
bool CDirCache::IsExpired(Tick stored, Tick now) const {
  // A listing stamped ahead of now (a clock set back) counts as fresh.
  return now >= stored && now - stored >= static_cast<Tick>(settings_.timeout) * 1000;
}

// The pointer points into the inner map and is valid only until the index changes, so callers read
// it before Unindex or Fill.
const size_t* CDirCache::FindSlot(std::string_view user, std::string_view directory) const {
  const auto users = entries_.index.find(directory);
  if (users == entries_.index.end()) return nullptr;
  const auto slot = users->second.find(user);
  return slot == users->second.end() ? nullptr : &slot->second;
}

// The entry's strings stay in place for Fill to overwrite; a directory's map is removed with its
// last user so that the index keeps no empty maps.
void CDirCache::Unindex(size_t slot) {
  const Entry& entry = entries_.slots[slot];
  entries_.byStored.erase({entry.stored, slot});
  entries_.byLastUse.erase({entry.lastUse, slot});
  const auto users = entries_.index.find(entry.directory);
  if (users == entries_.index.end()) return;
  users->second.erase(entry.user);
  if (users->second.empty()) entries_.index.erase(users);
}

void CDirCache::Fill(size_t slot, std::string_view user, std::string_view directory, std::string_view listing,
                     Tick now) {
  Entry& entry = entries_.slots[slot];
  entry.user = user;
  entry.directory = directory;
  entry.listing = listing;
  entry.stored = now;
  entry.lastUse = now;
  entries_.byStored.insert({now, slot});
  entries_.byLastUse.insert({now, slot});
  entries_.index[entry.directory][entry.user] = slot;
}

// Only byLastUse is reordered; the stored tick, and so the expiry, does not change on a lookup.
void CDirCache::Touch(size_t slot, Tick now) {
  Entry& entry = entries_.slots[slot];
  entries_.byLastUse.erase({entry.lastUse, slot});
  entry.lastUse = now;
  entries_.byLastUse.insert({now, slot});
}

// A slot for a new key: a free one while the cache is not full, else the
// victim, taken out of the index.
size_t CDirCache::TakeSlot(Tick now) {
  // The live count can be below slots.size() after DropDirectory; freed slots are reused before
  // the vector grows.
  if (entries_.byStored.size() < settings_.maxcachedlisting) {
    if (!entries_.freeSlots.empty()) {
      const size_t slot = entries_.freeSlots.back();
      entries_.freeSlots.pop_back();
      return slot;
    }
    entries_.slots.emplace_back();
    return entries_.slots.size() - 1;
  }
  // Only the oldest stored entry needs checking, because if it has not expired no later one has;
  // otherwise the front of byLastUse, the least recent use, becomes the victim.
  const Stamp& oldestStored = *entries_.byStored.begin();
  const size_t victim =
      IsExpired(oldestStored.first, now) ? oldestStored.second : entries_.byLastUse.begin()->second;
  Unindex(victim);
  return victim;
}

bool CDirCache::Lookup(std::string_view user, std::string_view directory, std::string& listing) {
  // The clock is read before the lock is taken, so no clock call runs while the lock is held.
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  if (!IsOn()) return false;
  const size_t* slot = FindSlot(user, directory);
  if (slot == nullptr || IsExpired(entries_.slots[*slot].stored, now)) return false;
  listing = entries_.slots[*slot].listing;
  Touch(*slot, now);
  return true;
}

void CDirCache::Store(std::string_view user, std::string_view directory, std::string_view listing) {
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  if (!IsOn()) return;
  size_t slot = 0;
  // An existing key keeps its slot; Unindex drops its old stamps so that Fill can add new ones
  // with both ticks set to now.
  if (const size_t* found = FindSlot(user, directory)) {
    slot = *found;
    Unindex(slot);
  } else {
    slot = TakeSlot(now);
  }
  Fill(slot, user, directory, listing, now);
}

void CDirCache::DropDirectory(std::string_view directory) {
  std::lock_guard lock(mutex_);
  const auto users = entries_.index.find(directory);
  if (users == entries_.index.end()) return;
  // Slots are cleared here rather than through Unindex, because Unindex would erase entries from
  // the inner map this loop is walking; the whole directory map goes after the loop.
  for (const auto& [user, slot] : users->second) {
    Entry& entry = entries_.slots[slot];
    entries_.byStored.erase({entry.stored, slot});
    entries_.byLastUse.erase({entry.lastUse, slot});
    entry = Entry();
    entries_.freeSlots.push_back(slot);
  }
  entries_.index.erase(users);
}

void CDirCache::Clear() {
  std::lock_guard lock(mutex_);
  entries_ = Entries();
}

bool CDirCache::IsEnabled() const {
  std::lock_guard lock(mutex_);
  return IsOn();
}

size_t CDirCache::GetEntryCountForTesting() const {
  std::lock_guard lock(mutex_);
  return entries_.byStored.size();
}

uint32_t CDirCache::GetMaxCachedListingForTesting() const {
  std::lock_guard lock(mutex_);
  return settings_.maxcachedlisting;
}

uint32_t CDirCache::GetTimeout() const {
  std::lock_guard lock(mutex_);
  return settings_.timeout;
}

}  // namespace ZORAD
