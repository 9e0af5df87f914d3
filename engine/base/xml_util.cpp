/*
 * Implements the document-reading helpers. Each reader accepts a null element and writes a default
 * in place of failing. FormatDateTime and BoolToText write values in the form those readers take
 * back.
 */
#include "engine/base/xml_util.h"

#include <cstdio>

#include "platform/text/c_number.h"
#include "platform/xml/xml_escape.h"

namespace ZORAD {

XmlAccount SameElement(const XmlNode& node) { return XmlAccount{node}; }

}  // namespace ZORAD

namespace ZORAD::XmlUtil {

XmlNode FindElement(const XmlNode& node, std::string_view name) {
  return platform::xml::FindElementFrom(node, name);
}

// The null check is made here, so callers can step past the last sibling and keep calling without
// testing first.
XmlNode NextSibling(const XmlNode& node) { return node ? node.NextSibling() : XmlNode(); }

void ReadBool(const XmlNode& element, bool& out) {
  out = element ? element.Text() != "0" : false;
}

void ReadUInt(const XmlNode& element, uint32_t& out) {
  out = element ? platform::text::ParseCUnsigned(element.Text()) : 0;
}

void ReadDateTime(const XmlNode& element, DateTime& out) {
  if (!element) {
    out = DateTime{};
    return;
  }
  const std::string text = element.Text();
  // Each slot starts as the field's current value, so the fields after the point where sscanf
  // stops matching keep what they held.
  unsigned short f[6] = {out.year, out.month, out.day, out.hour, out.minute, out.second};
  const int read =
      std::sscanf(text.c_str(), "%4hu-%2hu-%2huT%2hu:%2hu:%2hu", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
  // scanf takes a sign, so "-1" reads as 65535: a value wider than its
  // field would be written back in a form that reads as another date. Such
  // a field counts as a mismatch.
  constexpr unsigned short kWidest[6] = {9999, 99, 99, 99, 99, 99};
  // The first field wider than its width is restored, and every field after it, as if the match
  // had stopped there. For "2000-01--1T00:00:00", day reads 65535, so day, hour, minute and second
  // go back to their old values.
  const unsigned short kept[6] = {out.year, out.month, out.day, out.hour, out.minute, out.second};
  for (int i = 0; i < read; ++i) {
    if (f[i] <= kWidest[i]) continue;
    for (int k = i; k < 6; ++k) f[k] = kept[k];
    break;
  }
  out.year = f[0];
  out.month = f[1];
  out.day = f[2];
  out.hour = f[3];
  out.minute = f[4];
  out.second = f[5];
}

void GetNodeText(const XmlNode& element, std::string& out) {
  out = element ? platform::xml::ToXmlCharacters(element.Text()) : std::string();
}

int GetAttribute(const XmlNode& node, std::string_view name, std::string& out) {
  if (!node) return 1;
  auto value = node.Attribute(name);
  if (!value) return 1;
  out = platform::xml::ToXmlCharacters(*value);
  return 0;
}

std::string FormatDateTime(const DateTime& value) {
  // Six fields of at most five digits each, plus five separators and the terminator, take 36
  // bytes, so 64 never truncates.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", value.year, value.month, value.day,
                value.hour, value.minute, value.second);
  return buf;
}

const char* BoolToText(bool value) { return value ? "1" : "0"; }

}  // namespace ZORAD::XmlUtil
