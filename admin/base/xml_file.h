#pragma once

// TXMLFile: one parsed XML document of the administration program (its
// settings file, the language file, or a configuration text from the engine)
// and its root element; also the one way the program saves a composed
// document. A short-lived local object: load, read, Close.

#include <memory>
#include <string>
#include <string_view>

#include "admin/base/own_file.h"
#include "admin/base/xml_node_util.h"
#include "platform/xml/xml_document.h"

namespace ZORASRV {

class TXMLFile {
 public:
  TXMLFile();
  ~TXMLFile();
  TXMLFile(const TXMLFile&) = delete;
  TXMLFile& operator=(const TXMLFile&) = delete;

  // Both replace whatever the object held. A file that is missing,
  // unreadable or not well-formed throws Exception("xml file load"); a text
  // that is not well-formed throws Exception("xml string load"). LastError()
  // then says where and why; nothing is logged here.
  void LoadFile(const std::string& path);
  void LoadText(std::string_view text);

  // Parses |text| and, only when it is well-formed, writes it exactly as
  // given to |path| atomically (temporary file in the same folder, flushed,
  // renamed over |path|, with |mode| whatever mode the file had). 0 on
  // success, -1 on any failure, which leaves |path| untouched. Never throws;
  // whatever the object held is released.
  int SaveText(std::string_view text, const std::string& path, unsigned mode = kOwnFileMode);

  // The document element; null before a load and after Close. A comment
  // after the document element does not hide it.
  XmlNode Root() const;
  // Releases the document; Root() is null afterwards.
  void Close();

  // Where and why the last load or save failed.
  const platform::xml::ParseError& LastError() const { return error_; }

 private:
  std::unique_ptr<platform::xml::Document> document_;
  platform::xml::ParseError error_;
};

}  // namespace ZORASRV
