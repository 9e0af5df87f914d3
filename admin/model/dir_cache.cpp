/*
 * Reads and writes DirCache through one setting table whose missing children default to "0".
 */
#include "admin/model/dir_cache.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<DirCache>& DirCacheSettings() {
  static const TSettingTable<DirCache> table{
      TextSetting("maxcachedlisting", &DirCache::maxcachedlisting, "0"),
      TextSetting("timeout", &DirCache::timeout, "0"),
  };
  return table;
}

}  // namespace

void DirCache::Load(const XmlNode& element) {
  // When Read returns false, as for an element without children, only maxcachedlisting is reset
  // and timeout keeps its earlier value.
  if (!DirCacheSettings().Read(element, *this)) LoadEmpty();
}

void DirCache::LoadEmpty() { maxcachedlisting = "0"; }

std::string DirCache::Save() const { return DirCacheSettings().Write(kElement, *this); }

}  // namespace ZORASRV
