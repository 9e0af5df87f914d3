#pragma once

// CEventRule: one rule of an event's rule list: when its conditions hold
// for the session, its own command line runs too.
//
// As read from a <rule> element: the attribute "name", then exactly eight
// child nodes taken by position whatever their names (as the documents have
// always been read): 1 enabled (any text but "0" sets it), 2 user condition,
// 3 IP condition, 4 time condition, 5 and 6 two texts kept for the writer,
// 7 command line, 8 stop (same reading as enabled). The texts are taken as
// they are, not trimmed. Further children are ignored.
//
// As written: <rule name="...">, then the eight children as elements named
// enabled, user, ip, time, reserved1, reserved2, command and stop, one per
// line, texts escaped, and </rule>, so that what was read is written back.
//
// A rule matches when it is enabled and each of its non-empty conditions
// holds (event_ip_condition.h, event_time_condition.h,
// event_user_condition.h), tested in that order.
//
// A plain value, read-only once read; it may be shared between threads.

#include <string>

#include "engine/base/xml_util.h"
#include "engine/events/event_command.h"
#include "engine/events/event_ip_condition.h"
#include "engine/events/event_time_condition.h"
#include "engine/events/event_user_condition.h"
#include "engine/log/session_info.h"

namespace ZORAD {

class CEventRule {
 public:
  // Reads |rule| as above. Throws CException when one of the eight children
  // is missing. An invalid IP or time condition is written to the error log;
  // such a rule never matches.
  void Read(const XmlNode& rule);
  // The element as above, ending in "\r\n".
  std::string Write() const;

  // |now| is the local time at the event.
  bool Matches(const CSessionInfo& who, const DateTime& now) const;
  // After this rule has matched, later rules of its list are not looked at.
  bool Stops() const { return stop_; }
  const CEventCommand& Command() const { return command_; }
  const std::string& Name() const { return name_; }

 private:
  void ParseConditions();

  std::string name_;
  bool enabled_ = false;
  bool stop_ = false;
  std::string userText_;
  std::string ipText_;
  std::string timeText_;
  std::string reserved1_;
  std::string reserved2_;
  std::string commandLine_;

  CEventCommand command_;
  CEventUserCondition user_;
  CEventIpCondition ip_;
  CEventTimeCondition time_;
};

}  // namespace ZORAD
