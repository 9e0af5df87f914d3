#include "engine/config/upload_access.h"

#include "engine/base/engine_util.h"
#include "engine/base/leaf_reader.h"

namespace ZORAD {

bool CUploadRule::Parse(std::string_view text) {
  if (text.size() < 2) return false;
  // Any first character other than '+' makes a refusing rule, so "*a" becomes "-a".
  allow_ = text.front() == '+';
  pattern_ = std::string(text.substr(1));
  // The pattern is compiled once here, so Matches never reparses it.
  compiled_ = platform::files::NamePattern(pattern_);
  return true;
}

std::string CUploadRule::Format() const { return (allow_ ? "+" : "-") + pattern_; }

void CUploadAccess::Load(const XmlNode& element) {
  if (!element.FirstChild()) {
    allowNoMatch_ = true;
    return;
  }
  CLeafReader leaves(element);
  // Reset to on before the flag is read, so a missing <allow_nomatch> means on.
  allowNoMatch_ = true;
  XmlNode flag = leaves.Find("allow_nomatch");
  if (flag) XmlUtil::ReadBool(flag, allowNoMatch_);
  for (XmlNode child = flag ? flag.NextSibling() : element.FirstChild(); child; child = child.NextSibling()) {
    if (!child.NameIs("file")) continue;
    std::string text;
    XmlUtil::GetNodeText(child, text);
    CUploadRule rule;
    if (rule.Parse(text)) rules_.push_back(std::move(rule));
  }
}

std::string CUploadAccess::Save() const {
  std::string text = "<uploadaccess>\r\n";
  text += "<allow_nomatch>" + std::string(XmlUtil::BoolToText(allowNoMatch_)) + "</allow_nomatch>\r\n";
  for (const CUploadRule& rule : rules_) {
    text += "<file>" + EngineUtil::XmlEscape(rule.Format()) + "</file>\r\n";
  }
  text += "</uploadaccess>\r\n";
  return text;
}

std::optional<bool> CUploadAccess::IsUploadAllowed(std::string_view fileName) const {
  for (const CUploadRule& rule : rules_) {
    if (rule.Matches(fileName)) return rule.IsAllow();
  }
  if (!allowNoMatch_) return false;
  return std::nullopt;
}

}  // namespace ZORAD
