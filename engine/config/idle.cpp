/*
 * Reads, writes and evaluates an account's idle settings: the time-out, two switches and a
 * ';'-separated command list. IsIdleCommand checks the switches before it falls back to the list.
 */
#include "engine/config/idle.h"

#include <algorithm>

#include "engine/base/engine_util.h"
#include "engine/base/leaf_reader.h"

namespace ZORAD {

namespace {

bool IsOneOf(std::string_view command, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), command) != names.end();
}

}  // namespace

void CIdle::Load(const XmlNode& element) {
  // A child-less element only clears the time-out; the switches and the command list keep what
  // they held.
  if (!element.FirstChild()) {
    timeout_ = 0;
    return;
  }
  CLeafReader leaves(element);
  // Each leaf is reset before it is read, so a missing leaf gives its default instead of the value
  // left by an earlier Load.
  timeout_ = 0;
  leaves.ReadUInt("timeout", timeout_);
  noFileTransfer_ = false;
  leaves.ReadBool("nofiletransfer", noFileTransfer_);
  noChangeDir_ = false;
  leaves.ReadBool("nochangedir", noChangeDir_);
  std::string commands;
  if (leaves.ReadText("idlecommand", commands)) {
    idleCommands_.clear();
    EngineUtil::SplitList(commands, ";", idleCommands_);
  }
}

std::string CIdle::Save() const {
  std::string joined;
  for (const std::string& command : idleCommands_) {
    if (!joined.empty()) joined += ';';
    joined += command;
  }
  std::string text = "<idle>\r\n";
  text += "<timeout>" + std::to_string(timeout_) + "</timeout>\r\n";
  text += "<nofiletransfer>" + std::string(XmlUtil::BoolToText(noFileTransfer_)) + "</nofiletransfer>\r\n";
  text += "<nochangedir>" + std::string(XmlUtil::BoolToText(noChangeDir_)) + "</nochangedir>\r\n";
  text += "<idlecommand>" + EngineUtil::XmlEscape(joined) + "</idlecommand>\r\n";
  text += "</idle>\r\n";
  return text;
}

bool CIdle::IsIdleCommand(std::string_view command) const {
  // nofiletransfer is checked first and returns, so with both switches on, CWD counts as idle. The
  // list is consulted only when neither switch is set.
  if (timeout_ == 0) return false;
  if (noFileTransfer_) return !IsOneOf(command, {"RETR", "STOR", "APPE"});
  if (noChangeDir_) return !IsOneOf(command, {"CWD", "CDUP", "XCWD", "XCUP"});
  return std::find(idleCommands_.begin(), idleCommands_.end(), command) != idleCommands_.end();
}

}  // namespace ZORAD
