/*
 * CXMLFile holds either a whole Document or a PiecedDocument, and each load resets the other, so
 * GetRoot sees only the latest load. Every failed load goes through Fail, which writes one error
 * line and throws. With a pieced file, Element claims each account's piece in document order, and
 * ReadPiece later parses that piece into a caller's scratch document. The static saves all funnel
 * through Saved, which turns every failure into one log line and -1.
 */
#include "engine/config/xml_file.h"

#include <string>

#include "engine/base/log_writer.h"

namespace ZORAD {

CXMLFile::CXMLFile() = default;
CXMLFile::~CXMLFile() = default;

void CXMLFile::LoadFile(const std::string& path) {
  // GetRoot prefers pieced_, so it must go before this document can be seen.
  pieced_.reset();
  path_ = path;
  document_ = std::make_unique<platform::xml::Document>();
  platform::xml::ParseError error;
  if (document_->LoadFile(path, &error, platform::files::PathWalk::kHomeFile)) return;
  // Resetting before Fail throws leaves GetRoot null after a failed load.
  document_.reset();
  Fail(error);
}

void CXMLFile::LoadFileInPieces(const std::string& path, const platform::xml::PiecePlace& place) {
  document_.reset();
  path_ = path;
  pieced_ = std::make_unique<platform::xml::PiecedDocument>();
  platform::xml::ParseError error;
  if (pieced_->LoadFile(path, place, platform::xml::kMaxPiecedDocumentBytes, &error,
                        platform::files::PathWalk::kHomeFile))
    return;
  pieced_.reset();
  Fail(error);
}

XmlAccount CXMLFile::Element(const XmlNode& node) {
  if (!pieced_) return XmlAccount{node};
  // A node that Claim does not take as a piece stands for itself.
  if (const std::optional<size_t> piece = pieced_->Claim(node)) return XmlAccount{node, this, *piece};
  return XmlAccount{node};
}

XmlNode CXMLFile::ReadPiece(size_t piece, platform::xml::Document& scratch) const {
  platform::xml::ParseError error;
  // The root belongs to |scratch| and is valid only as long as the caller keeps it.
  if (pieced_ && pieced_->ParsePiece(piece, scratch, &error)) return scratch.Root();
  Fail(error);
  return {};
}

void CXMLFile::LoadWhole() {
  if (!pieced_) return;
  platform::xml::ParseError error;
  if (pieced_->LoadWhole(&error)) return;
  // After a failed whole parse nothing stays loaded, so GetRoot returns null.
  pieced_.reset();
  Fail(error);
}

void CXMLFile::Fail(const platform::xml::ParseError& error) const {
  ErrorLogFormat("xml file %s error: line %d char %d, %s", path_.c_str(), error.line, error.column,
                 error.reason.c_str());
  // Fail always throws, after its log line, and is const so that ReadPiece can use it.
  throw CException();
}

void CXMLFile::LoadXML(std::string_view text) {
  pieced_.reset();
  document_ = std::make_unique<platform::xml::Document>();
  platform::xml::ParseError error;
  if (document_->LoadText(text, &error)) return;
  document_.reset();
  // A refused text can carry passwords (user configurations): name its size,
  // never its contents.
  const std::string what = "<" + std::to_string(text.size()) + " bytes>";
  ErrorLogFormat("xml string %s error: line %d char %d, %s", what.c_str(), error.line, error.column,
                 error.reason.c_str());
  throw CException();
}

XmlNode CXMLFile::GetRoot() const {
  // A pieced load takes precedence over |document_| here.
  if (pieced_) return pieced_->Root();
  return document_ ? document_->Root() : XmlNode();
}

void CXMLFile::Release() {
  document_.reset();
  pieced_.reset();
}

int CXMLFile::SaveXMLToFile(std::string_view text, const std::string& path) {
  return Saved(path, [&](platform::xml::ParseError& error) {
    return platform::xml::SaveTextAtomically(text, path, kDocumentMode, &error);
  });
}

int CXMLFile::SaveJoinedXMLToFile(const platform::xml::JoinedText& text, const std::string& path) {
  return Saved(path, [&](platform::xml::ParseError& error) {
    return platform::xml::SaveJoinedTextAtomically(text, path, kDocumentMode, &error);
  });
}

template <class Save>
int CXMLFile::Saved(const std::string& path, Save save) {
  platform::xml::ParseError error;
  // Any exception from |save| becomes the reason "out of memory", so Saved itself never throws.
  try {
    if (save(error)) return 0;
  } catch (...) {
    error = platform::xml::ParseError{0, 0, "out of memory"};
  }
  // A save that did not happen is never silent: everything changed since
  // the last good save would be lost at the next start.
  if (error.line > 0) {
    ErrorLogFormat("xml file %s not saved: the text does not parse (line %d char %d, %s)", path.c_str(), error.line,
                   error.column, error.reason.c_str());
  } else {
    ErrorLogFormat("xml file %s not saved: %s", path.c_str(), error.reason.c_str());
  }
  return -1;
}

}  // namespace ZORAD
