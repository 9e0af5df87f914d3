#pragma once

// TServerEventConf: the administration program's copy of the engine's
// event document (serverEventConfig): the twelve general command lines the
// engine runs when things happen on the FTP server, and the rule lists
// under <advanced>, which no dialog edits and which are written back as
// they were read. The main window owns the one object; the server-event
// action calls Edit. It is not a TConfData.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "admin/base/xml_node_util.h"
#include "admin/model/send_result.h"

namespace ZORASRV {

class IConfDialogs;
class IZServerSource;

inline constexpr size_t kEventTypeCount = 12;

// The event types in the order lines are held and written. The eleventh is
// spelt "onuser_idleimeout", as the engine spells it.
extern const std::array<std::string_view, kEventTypeCount> kEventTypes;

// |path| as the program word of a command line: the engine splits a line
// at blanks (space, tab, CR, LF, VT, FF) and joins a stretch between double
// quotes into one word, dropping the quotes; a path holding a blank is
// therefore put in quotes, any other stays as it is. (A double quote cannot
// be part of a word at all: the engine has no escape.)
std::string EventProgramWord(std::string_view path);

class TServerEventConf {
 public:
  // Twelve empty lines, no rules.
  TServerEventConf(IZServerSource& engine, IConfDialogs& dialogs);

  // Reads the event document's root: the command lines from its first
  // <general> child and, as the engine does, the rules from the node right
  // after it. False, with nothing changed, when the root has no <general>
  // child.
  bool Load(const XmlNode& root);
  // For each child with a |type| attribute that equals one of the twelve
  // types exactly (letter case counts), that line becomes the child's text
  // as read; a later child of one type wins. Children without the
  // attribute, or of other types, are skipped.
  void LoadGeneral(const XmlNode& element);
  // The document: "<zoradevent>", "<general>", the twelve <event> lines in
  // type order (empty ones too, command lines escaped), "</general>",
  // "<advanced>", the rules as read, "</advanced>", and "</zoradevent>"
  // with no line break after it.
  std::string Save() const;
  // The event command editor; on OK sends the document (serverEventConfig).
  void Edit(TSendDone done);

  std::array<std::string, kEventTypeCount> lines;
  // The children of <advanced> as read, each as its XML text.
  std::vector<std::string> advanced;

 private:
  IZServerSource* engine_;
  IConfDialogs* dialogs_;
};

}  // namespace ZORASRV
