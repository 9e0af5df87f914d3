#include "engine/config/free_files.h"

#include "engine/base/engine_util.h"

namespace ZORAD {

void CFreeFiles::Load(const XmlNode& element) {
  for (XmlNode child = element.FirstChild(); child; child = child.NextSibling()) {
    if (!child.NameIs("file")) continue;
    std::string text;
    XmlUtil::GetNodeText(child, text);
    files_.push_back(std::move(text));
  }
}

std::string CFreeFiles::Save() const {
  std::string text = "<freefiles>\r\n";
  for (const std::string& file : files_) {
    text += "<file>" + EngineUtil::XmlEscape(file) + "</file>\r\n";
  }
  text += "</freefiles>\r\n";
  return text;
}

}  // namespace ZORAD
