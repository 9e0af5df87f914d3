#include "engine/config/xml_file.h"

#include <string>

#include "engine/base/log_writer.h"

namespace ZORAD {

CXMLFile::CXMLFile() = default;
CXMLFile::~CXMLFile() = default;

void CXMLFile::LoadFile(const std::string& path) {
  document_ = std::make_unique<platform::xml::Document>();
  platform::xml::ParseError error;
  if (document_->LoadFile(path, &error)) return;
  document_.reset();
  ErrorLogFormat("xml file %s error: line %d char %d, %s", path.c_str(), error.line, error.column,
                 error.reason.c_str());
  throw CException();
}

void CXMLFile::LoadXML(std::string_view text) {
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

XmlNode CXMLFile::GetRoot() const { return document_ ? document_->Root() : XmlNode(); }

void CXMLFile::Release() { document_.reset(); }

int CXMLFile::SaveXMLToFile(std::string_view text, const std::string& path, unsigned mode) {
  try {
    return platform::xml::SaveTextAtomically(text, path, mode) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

}  // namespace ZORAD
