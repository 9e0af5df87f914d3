#include "admin/model/dir_cache.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void DirCache::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return LoadEmpty();
  reader.ReadText("maxcachedlisting", maxcachedlisting, "0");
  reader.ReadText("timeout", timeout, "0");
}

void DirCache::LoadEmpty() { maxcachedlisting = "0"; }

std::string DirCache::Save() const {
  std::string text;
  AppendStartLine(text, "dircache");
  AppendTextLine(text, "maxcachedlisting", maxcachedlisting);
  AppendTextLine(text, "timeout", timeout);
  AppendEndLine(text, "dircache");
  return text;
}

}  // namespace ZORASRV
