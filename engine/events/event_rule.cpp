/*
 * Reads a <rule> element by position into texts, builds the command and the three conditions from
 * those texts, and writes the same texts back as named elements. Matches then tests a session
 * against the parsed conditions. Read must complete before Write or Matches gives anything
 * meaningful, because ParseConditions is what fills command_, user_, ip_ and time_.
 */
#include "engine/events/event_rule.h"

#include <array>

#include "engine/base/engine_util.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/base/object.h"

namespace ZORAD {
namespace {

constexpr size_t kChildCount = 8;

void AppendLeaf(std::string& out, const char* name, std::string_view value) {
  out += '<';
  out += name;
  out += '>';
  out += EngineUtil::XmlEscape(value);
  out += "</";
  out += name;
  out += ">\r\n";
}

void LogInvalid(const std::string& rule, const char* what, const std::string& text) {
  ErrorLogFormat("event rule \"%s\": invalid %s condition \"%s\", the rule never matches",
                 EscapeLogText(rule).c_str(), what, EscapeLogText(text).c_str());
}

}  // namespace

void CEventRule::Read(const XmlNode& rule) {
  name_.clear();
  XmlUtil::GetAttribute(rule, "name", name_);
  std::array<XmlNode, kChildCount> children;
  XmlNode child = rule.FirstChild();
  // All eight child nodes, of any kind, are collected before any is read, and the loop throws as
  // soon as one is missing. Children past the eighth are never visited.
  for (XmlNode& slot : children) {
    if (!child) throw CException();
    slot = child;
    child = child.NextSibling();
  }
  XmlUtil::ReadBool(children[0], enabled_);
  XmlUtil::GetNodeText(children[1], userText_);
  XmlUtil::GetNodeText(children[2], ipText_);
  XmlUtil::GetNodeText(children[3], timeText_);
  XmlUtil::GetNodeText(children[4], reserved1_);
  XmlUtil::GetNodeText(children[5], reserved2_);
  XmlUtil::GetNodeText(children[6], commandLine_);
  XmlUtil::ReadBool(children[7], stop_);
  ParseConditions();
}

void CEventRule::ParseConditions() {
  command_ = CEventCommand(commandLine_);
  user_.Parse(userText_);
  // The result of the user parse is not checked, so only IP and time failures reach the log.
  if (!ip_.Parse(ipText_)) LogInvalid(name_, "IP", ipText_);
  if (!time_.Parse(timeText_)) LogInvalid(name_, "time", timeText_);
}

std::string CEventRule::Write() const {
  std::string out = "<rule name=\"" + EngineUtil::XmlEscapeAttribute(name_) + "\">\r\n";
  AppendLeaf(out, "enabled", XmlUtil::BoolToText(enabled_));
  AppendLeaf(out, "user", userText_);
  AppendLeaf(out, "ip", ipText_);
  AppendLeaf(out, "time", timeText_);
  AppendLeaf(out, "reserved1", reserved1_);
  AppendLeaf(out, "reserved2", reserved2_);
  AppendLeaf(out, "command", commandLine_);
  AppendLeaf(out, "stop", XmlUtil::BoolToText(stop_));
  return out + "</rule>\r\n";
}

bool CEventRule::Matches(const CSessionInfo& who, const DateTime& now) const {
  if (!enabled_) return false;
  // An empty text sets no condition. The tests run IP, then time, then user, and the first one
  // that fails decides.
  if (!ipText_.empty() && !ip_.Matches(who.clientAddress)) return false;
  if (!timeText_.empty() && !time_.Matches(now)) return false;
  if (!userText_.empty() && !user_.Matches(who.userName)) return false;
  return true;
}

}  // namespace ZORAD
