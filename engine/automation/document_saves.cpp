/*
 * Writes the event and reply documents to files under the module folder through
 * CXMLFile::SaveXMLToFile, answering true only for a zero return and false for any exception.
 * Statistics saving is delegated to SaveStatisticsDocument.
 */
#include "engine/automation/document_saves.h"

#include "engine/base/engine_util.h"
#include "engine/config/xml_file.h"
#include "engine/server/engine_init.h"

namespace ZORAD {

namespace {

bool Write(const std::string& text, const char* name) {
  try {
    return CXMLFile::SaveXMLToFile(text, EngineUtil::GetModulePath(name)) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool SaveServerStats() { return SaveStatisticsDocument(); }

bool WriteEventDocument(const std::string& text) { return Write(text, kEventDocument); }

bool WriteReplyDocument(const std::string& text) { return Write(text, kReplyDocument); }

}  // namespace ZORAD
