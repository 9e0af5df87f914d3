#pragma once

// The automation interface's saving routines: after a change the engine
// writes the documents concerned to its program folder at once. Each
// composes its text from the live objects and writes it atomically
// (CXMLFile::SaveXMLToFile); none throws. A change that worked stays in
// force even when its document could not be written: the error log names
// the file and the reason, the configuration and statistics saves answer
// false (their callers answer false too), and the next save writes every
// change since, as it composes the whole document afresh.
//
//   SaveConfigAndStats  zorad.xml (mode 0600), then zoradstat.xml; a failure
//                       with the first leaves the second unwritten
//   SaveServerStats     zoradstat.xml
//   SaveEventConfig     zoradevent.xml
//   SaveReplyConfig     zoradreply.xml
//
// zorad.xml is composed under the configuration's registry read hold and
// written under the configuration document's own lock (as a password
// change writes it); every other document too is composed and written under
// a lock of its own. So two saves of one document cannot overtake each
// other: an older text never overwrites a newer one.
//
// Thread-safe; none may be called while the caller holds the registry lock.

namespace ZORAD {

inline constexpr char kConfigDocument[] = "zorad.xml";
inline constexpr char kEventDocument[] = "zoradevent.xml";
inline constexpr char kReplyDocument[] = "zoradreply.xml";

bool SaveConfigAndStats();
bool SaveServerStats();
void SaveEventConfig();
void SaveReplyConfig();

}  // namespace ZORAD
