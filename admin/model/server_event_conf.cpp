/*
 * Keeps the engine's event document as twelve command lines, indexed like kEventTypes, plus each
 * rule child's XML text kept as read. Load fills both from a parsed root, Save rebuilds the
 * document text from them, and Edit lets the dialog change this object before sending Save's
 * output to the engine.
 */
#include "admin/model/server_event_conf.h"

#include "admin/model/conf_dialogs.h"
#include "admin/model/element_writer.h"
#include "admin/model/zserver_source.h"
#include "admin/base/text_util.h"

namespace ZORASRV {

const std::array<std::string_view, kEventTypeCount> kEventTypes = {
    "ondir_created",       "ondir_deleted",   "onfile_deleted", "onfile_downloaded",
    "onfile_renamed",      "onfile_uploaded", "onfile_uploadfailed", "onuser_login",
    "onuser_logout",       "onuser_sessiontimeout", "onuser_idleimeout", "onuser_disconnect"};

std::string EventProgramWord(std::string_view path) {
  // Example: "/opt/my prog.sh" gets quotes, while "" holds no blank and comes back empty and
  // unquoted.
  if (path.find_first_of(" \t\r\n\v\f") == std::string_view::npos) return std::string(path);
  return "\"" + std::string(path) + "\"";
}

// Only pointers are kept, so the engine and the dialogs must outlive this object.
TServerEventConf::TServerEventConf(IZServerSource& engine, IConfDialogs& dialogs)
    : engine_(&engine), dialogs_(&dialogs) {}

bool TServerEventConf::Load(const XmlNode& root) {
  XmlNode general = XmlFindElement(root.FirstChild(), "general");
  if (!general) return false;
  LoadGeneral(general);
  // The rules are cleared before reading, but the lines of types absent from the document keep
  // their earlier text, since LoadGeneral only overwrites the lines it matches.
  advanced.clear();
  if (XmlNode rules = XmlNextSibling(general)) {
    for (XmlNode child = rules.FirstChild(); child; child = XmlNextSibling(child))
      advanced.push_back(child.Xml());
  }
  return true;
}

void TServerEventConf::LoadGeneral(const XmlNode& element) {
  for (XmlNode child = element.FirstChild(); child; child = XmlNextSibling(child)) {
    std::string type;
    if (XmlGetAttribute(child, "type", type) != 0) continue;
    for (size_t k = 0; k < kEventTypes.size(); ++k)
      if (type == kEventTypes[k]) XmlNodeText(child, lines[k]);
  }
}

std::string TServerEventConf::Save() const {
  std::string text = "<zoradevent>\r\n";
  AppendStartLine(text, "general");
  for (size_t k = 0; k < kEventTypes.size(); ++k) {
    text += "<event type=\"";
    text += kEventTypes[k];
    text += "\">";
    text += Appconf::XmlEscape(lines[k]);
    text += "</event>\r\n";
  }
  AppendEndLine(text, "general");
  AppendStartLine(text, "advanced");
  // Rules go in unescaped because each one is already XML text as read.
  for (const std::string& rules : advanced) text += rules + "\r\n";
  AppendEndLine(text, "advanced");
  text += "</zoradevent>";
  return text;
}

void TServerEventConf::Edit(TSendDone done) {
  std::unique_ptr<IServerEventDialog> editor = dialogs_->NewServerEventDialog();
  if (!editor) return done(TSendResult::Cancelled());
  editor->LoadEvents(*this);
  // The dialog has not yet written back, so a cancel leaves this object unchanged.
  if (!editor->Run()) return done(TSendResult::Cancelled());
  editor->SaveEvents(*this);
  editor.reset();
  SendChange(*engine_, Request<&ZorasvcLib::IZServer::put_serverEventConfig>(Save()), std::move(done));
}

}  // namespace ZORASRV
