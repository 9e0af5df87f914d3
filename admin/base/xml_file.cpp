/*
 * Implements TXMLFile over platform::xml::Document. Each load parses into a fresh document and
 * adopts it only on success, so a failed load leaves Root() null and LastError() filled.
 */
#include "admin/base/xml_file.h"

#include "admin/base/exception.h"

namespace ZORASRV {

TXMLFile::TXMLFile() = default;
TXMLFile::~TXMLFile() = default;

void TXMLFile::LoadFile(const std::string& path) {
  auto document = std::make_unique<platform::xml::Document>();
  // Clearing first means a failure leaves no earlier document behind, and LastError describes only
  // this attempt.
  error_ = {};
  document_.reset();
  if (!document->LoadFile(path, &error_)) throw Exception("xml file load");
  document_ = std::move(document);
}

void TXMLFile::LoadText(std::string_view text) {
  auto document = std::make_unique<platform::xml::Document>();
  error_ = {};
  document_.reset();
  if (!document->LoadText(text, &error_)) throw Exception("xml string load");
  document_ = std::move(document);
}

int TXMLFile::SaveText(std::string_view text, const std::string& path, unsigned mode) {
  document_.reset();
  error_ = {};
  try {
    return platform::xml::SaveTextAtomically(text, path, mode, &error_) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

XmlNode TXMLFile::Root() const { return document_ ? document_->Root() : XmlNode(); }

void TXMLFile::Close() { document_.reset(); }

}  // namespace ZORASRV
