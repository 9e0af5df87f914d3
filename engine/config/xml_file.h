#pragma once

// CXMLFile owns one parsed document, from a file or a text, and hands out
// its root; it also saves a composed text to a file. One object per load or
// save, used by the thread that made it.

#include <memory>
#include <string>
#include <string_view>

#include "engine/base/object.h"
#include "engine/base/xml_util.h"
#include "platform/xml/pieced_document.h"

namespace ZORAD {

class CXMLFile : public CObject, public IXmlPieces {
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
  // The file read a piece at a time (platform/xml/pieced_document.h): the
  // elements at |place| (a site's accounts) are parsed each on its own when
  // its reader passes its node through Element. So a document of any
  // number of accounts (up to kMaxPiecedDocumentBytes) is read within the
  // memory of its text and one account's nodes. Throws as LoadFile.
  void LoadFileInPieces(const std::string& path, const platform::xml::PiecePlace& place);
  // The account |node| stands for (XmlElements): itself, or its piece,
  // claimed in the document's order (platform::xml::PiecesOutOfPlace when
  // it is not the next one) and parsed when it is read: ReadPiece, from any
  // thread, throws CException after the file's error line when it does not
  // parse.
  XmlAccount Element(const XmlNode& node);
  XmlNode ReadPiece(size_t piece, platform::xml::Document& scratch) const override;
  // Every piece was read (a file parsed whole has none).
  bool TookEveryPiece() const { return !pieced_ || pieced_->TookEveryPiece(); }
  // After a reading that did not take every piece: the file parsed whole,
  // as LoadFile parses it (within kMaxDocumentBytes). Throws as LoadFile.
  void LoadWhole();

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
  // (platform::xml::SaveJoinedTextAtomically): the characters of its frame
  // checked, nothing parsed whole again, nothing copied into one text.
  static int SaveJoinedXMLToFile(const platform::xml::JoinedText& text, const std::string& path);
  static constexpr unsigned kDocumentMode = 0600;

 private:
  // Runs |save| (true when saved, |error| set when not); 0 or -1, after
  // the error line that names |path|.
  template <class Save>
  static int Saved(const std::string& path, Save save);

  void Fail(const platform::xml::ParseError& error) const;

  std::string path_;
  std::unique_ptr<platform::xml::Document> document_;
  std::unique_ptr<platform::xml::PiecedDocument> pieced_;
};

}  // namespace ZORAD
