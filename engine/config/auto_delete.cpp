/*
 * Reads and writes the <autodelete> item and decides whether an account has expired. Load fills
 * enable_ and time_ through CLeafReader, Save writes both back as CRLF-ended lines, and IsExpired
 * compares a local time against time_ down to the second.
 */
#include "engine/config/auto_delete.h"

#include <tuple>

#include "engine/base/leaf_reader.h"

namespace ZORAD {

namespace {

// Tuples compare lexicographically, so the year decides first, then the month, and so on down to
// the second.
auto SecondsKey(const DateTime& t) {
  return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

void CAutoDelete::Load(const XmlNode& element) {
  if (!element.FirstChild()) {
    enable_ = false;
    return;
  }
  CLeafReader leaves(element);
  enable_ = false;
  leaves.ReadBool("enable", enable_);
  // Without a readable time the fixed default is used, so an account with expiry on and no time
  // has expired at any later local time.
  if (!leaves.ReadDateTime("autodeletetime", time_)) {
    time_.year = 2002;
    time_.month = 1;
    time_.day = 1;
    time_.hour = 0;
    time_.minute = 0;
    time_.second = 0;
    time_.milliseconds = 0;
  }
}

std::string CAutoDelete::Save() const {
  std::string text = "<autodelete>\r\n";
  text += "<enable>" + std::string(XmlUtil::BoolToText(enable_)) + "</enable>\r\n";
  text += "<autodeletetime>" + XmlUtil::FormatDateTime(time_) + "</autodeletetime>\r\n";
  text += "</autodelete>\r\n";
  return text;
}

std::string CAutoDelete::GetTimeText() const { return XmlUtil::FormatDateTime(time_); }

bool CAutoDelete::IsExpired(const DateTime& localNow) const {
  return enable_ && SecondsKey(localNow) >= SecondsKey(time_);
}

}  // namespace ZORAD
