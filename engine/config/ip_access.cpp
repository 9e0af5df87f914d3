/*
 * Keeps the IP rule list and the deny_nomatch flag together as one Settings value behind a mutex.
 * Readers either copy Settings under the lock (Snapshot) or evaluate it while holding the lock.
 * Writers build a complete Settings first and swap it in with Install, so no caller sees a
 * half-loaded list.
 */
#include "engine/config/ip_access.h"

#include <utility>

#include "engine/base/leaf_reader.h"
#include "engine/base/engine_util.h"

namespace ZORAD {

// Copies the other object's settings under that object's lock; the mutex itself is not copied, so
// each object keeps its own.
CIpAccess::CIpAccess(const CIpAccess& other) : CConfUnit(), settings_(other.Snapshot()) {}

CIpAccess& CIpAccess::operator=(const CIpAccess& other) {
  // Snapshot releases the other object's lock before Install takes this one, so the two locks are
  // never held together.
  if (this != &other) Install(other.Snapshot());
  return *this;
}

CIpAccess::Settings CIpAccess::Snapshot() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void CIpAccess::Install(Settings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

void CIpAccess::Load(const XmlNode& element) {
  // Built locally and installed whole at the end, so a concurrent check never sees part of the new
  // rules. A child-less element installs defaults.
  Settings loaded;
  if (element.FirstChild()) {
    CLeafReader reader(element);
    reader.ReadBool("deny_nomatch", loaded.denyNoMatch);
    for (XmlNode node = reader.Find("ip"); node; node = node.NextSibling()) {
      if (!node.NameIs("ip")) continue;
      std::string text;
      XmlUtil::GetNodeText(node, text);
      CIpRule rule;
      if (rule.Parse(text)) loaded.rules.push_back(std::move(rule));
    }
  }
  Install(std::move(loaded));
}

void CIpAccess::LoadDefaults() { Install(Settings()); }

std::string CIpAccess::Save() const {
  const Settings s = Snapshot();
  std::string text = "<ipaccess>\r\n<deny_nomatch>";
  text += XmlUtil::BoolToText(s.denyNoMatch);
  text += "</deny_nomatch>\r\n";
  for (const CIpRule& rule : s.rules) {
    text += "<ip>";
    text += EngineUtil::XmlEscape(rule.GetText());
    text += "</ip>\r\n";
  }
  text += "</ipaccess>\r\n";
  return text;
}

CIpAccess::Match CIpAccess::MatchIn(const Settings& settings, uint32_t address) {
  for (const CIpRule& rule : settings.rules)
    if (rule.Matches(address)) return rule.IsAllow() ? Match::kAllow : Match::kDeny;
  return Match::kNone;
}

CIpAccess::Match CIpAccess::MatchRules(uint32_t address) const {
  std::lock_guard lock(mutex_);
  return MatchIn(settings_, address);
}

bool CIpAccess::IsAllowed(uint32_t address) const {
  std::lock_guard lock(mutex_);
  // The rule match and the deny_nomatch fallback are read under a single hold of the lock, so both
  // come from the same settings.
  switch (MatchIn(settings_, address)) {
    case Match::kAllow: return true;
    case Match::kDeny: return false;
    case Match::kNone: break;
  }
  return !settings_.denyNoMatch;
}

bool CIpAccess::GetDenyNoMatch() const {
  std::lock_guard lock(mutex_);
  return settings_.denyNoMatch;
}

std::vector<CIpRule> CIpAccess::GetRulesForTesting() const { return Snapshot().rules; }

}  // namespace ZORAD
