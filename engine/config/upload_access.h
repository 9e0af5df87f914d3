#pragma once

// CUploadAccess is the <uploadaccess> item of a user or group: which file
// names may be uploaded. Each <file> entry is "+" (allow) or "-" (refuse)
// followed by a name pattern (platform/files/name_pattern.h: "*", "?",
// without regard to case, ';'-separated lists, "*.*" for every name).
//
//   <uploadaccess>
//   <allow_nomatch>0</allow_nomatch>
//   <file>+*.txt</file>
//   <file>-*.exe</file>
//   </uploadaccess>
//
// Thread safety: a CUploadAccess is a value. It is changed only by Load and
// assignment, while its owner builds a new account configuration that no
// other thread sees yet; afterwards it is immutable (the compiled patterns
// included) and every const member may be called from any number of
// threads. It has no runtime state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/conf_unit.h"
#include "platform/files/name_pattern.h"

namespace ZORAD {

class CUploadRule {
 public:
  // False for a text shorter than two characters (the rule is then left as
  // it was); else allow = the text begins with "+", pattern = the text after
  // its first character.
  bool Parse(std::string_view text);
  // "+" or "-" followed by the pattern.
  std::string Format() const;

  bool IsAllow() const { return allow_; }
  const std::string& GetPatternForTesting() const { return pattern_; }
  bool Matches(std::string_view fileName) const { return compiled_.Matches(fileName); }

 private:
  bool allow_ = false;
  std::string pattern_;
  platform::files::NamePattern compiled_;
};

class CUploadAccess : public CConfUnit {
 public:
  // allow_nomatch on, no rules.
  CUploadAccess() = default;

  // An element without children sets allow_nomatch on. Rules come from the
  // <file> children after <allow_nomatch> (from the first child when it is
  // missing); texts shorter than two characters are dropped.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  bool AllowsNoMatchForTesting() const { return allowNoMatch_; }
  const std::vector<CUploadRule>& GetRulesForTesting() const { return rules_; }

  // This object's answer for uploading |fileName|: the allow mark of the
  // first rule that matches it; when none matches, false if allow_nomatch is
  // off, else nullopt, which leaves the answer to the account's group (and
  // means allowed when there is none).
  std::optional<bool> IsUploadAllowed(std::string_view fileName) const;

 private:
  bool allowNoMatch_ = true;
  std::vector<CUploadRule> rules_;
};

}  // namespace ZORAD
