#pragma once

// CXMLFile owns one parsed document, from a file or a text, and hands out
// its root; it also saves a composed text to a file. One object per load or
// save, used by the thread that made it.

#include <memory>
#include <string>
#include <string_view>

#include "engine/base/object.h"
#include "engine/base/xml_util.h"

namespace ZORAD {

class CXMLFile : public CObject {
 public:
  CXMLFile();
  ~CXMLFile() override;

  // Both throw CException after one error-log line when the file or text is
  // missing or does not parse:
  //   "xml file %s error: line %d char %d, %s"   (the path)
  //   "xml string %s error: line %d char %d, %s" (the text, shortened)
  // A file is one of the engine's home (its documents): no symbolic link
  // at its name is followed, and it must be the engine's own
  // (platform/files/regular_file.h, PathWalk::kHomeFile).
  void LoadFile(const std::string& path);
  void LoadXML(std::string_view text);

  // The document element; null before a load and after Release.
  XmlNode GetRoot() const;
  void Release();

  // 0 when |text| parsed and was written to |path| atomically, -1 otherwise
  // (the file is then untouched, and one error-log line names the file and
  // the reason). Never throws. Every document the engine writes takes
  // kDocumentMode at every save, whatever mode an earlier file had: each
  // holds what only administrators may read (password digests, the
  // programs event actions run as root, the accounts' statistics).
  static int SaveXMLToFile(std::string_view text, const std::string& path);
  // The same for a text joined from pieces that each parsed when composed
  // (platform::xml::SaveJoinedTextAtomically): checked for its characters,
  // not parsed whole again.
  static int SaveJoinedXMLToFile(std::string_view text, const std::string& path);
  static constexpr unsigned kDocumentMode = 0600;

 private:
  using SaveWay = bool (*)(std::string_view, const std::string&, unsigned, platform::xml::ParseError*);
  static int Save(std::string_view text, const std::string& path, SaveWay save);

  std::unique_ptr<platform::xml::Document> document_;
};

}  // namespace ZORAD
