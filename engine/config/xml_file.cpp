#include "engine/config/xml_file.h"

#include <string>

#include "engine/base/log_writer.h"

namespace ZORAD {

CXMLFile::CXMLFile() = default;
CXMLFile::~CXMLFile() = default;

void CXMLFile::LoadFile(const std::string& path) {
  document_ = std::make_unique<platform::xml::Document>();
  platform::xml::ParseError error;
  if (document_->LoadFile(path, &error, platform::files::PathWalk::kHomeFile)) return;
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

int CXMLFile::SaveXMLToFile(std::string_view text, const std::string& path) {
  return Save(text, path, platform::xml::SaveTextAtomically);
}

int CXMLFile::SaveJoinedXMLToFile(std::string_view text, const std::string& path) {
  return Save(text, path, platform::xml::SaveJoinedTextAtomically);
}

int CXMLFile::Save(std::string_view text, const std::string& path, SaveWay save) {
  platform::xml::ParseError error;
  try {
    if (save(text, path, kDocumentMode, &error)) return 0;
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
