#pragma once

// The automation interface's saving routines for the documents it writes
// besides the configuration's own (whose changes write zorad.xml and
// zoradstat.xml themselves before they are made, config_draft.h). Each
// writes atomically (CXMLFile::SaveXMLToFile) and answers whether it did;
// none throws; a failure names the file and the reason in the error log.
//
//   SaveServerStats      zoradstat.xml, composed from the live statistics
//   WriteEventDocument   zoradevent.xml, the text given
//   WriteReplyDocument   zoradreply.xml, the text given
//
// Each document is written under a lock of its own, held by the callers
// that compose and then write (a reload composes, writes and swaps under
// its own), so two saves of one document cannot overtake each other: an
// older text never overwrites a newer one.
//
// Thread-safe; none may be called while the caller holds the registry lock.

#include <string>

namespace ZORAD {

inline constexpr char kConfigDocument[] = "zorad.xml";
inline constexpr char kEventDocument[] = "zoradevent.xml";
inline constexpr char kReplyDocument[] = "zoradreply.xml";

bool SaveServerStats();
bool WriteEventDocument(const std::string& text);
bool WriteReplyDocument(const std::string& text);

}  // namespace ZORAD
