/*
 * Helpers over XmlNode that accept a null node and answer with an empty or default value, so
 * callers can chain lookups without checking each step. Readers turn element text into bool,
 * uint32_t and DateTime values. FormatDateTime and BoolToText write values back in the forms these
 * readers accept.
 */
#include "engine/config/xml_util.h"

#include <cctype>
#include <cstdio>

namespace ZORAD::XmlUtil {

// Search order: |node| itself, then its later siblings, then every child of its parent from the
// first. The last step also finds siblings that come before |node|. Names are compared through
// NameIs.
XmlNode FindElement(const XmlNode& node, std::string_view name) {
  if (!node) return {};
  if (node.NameIs(name)) return node;
  for (XmlNode n = node.NextSibling(); n; n = n.NextSibling())
    if (n.NameIs(name)) return n;
  XmlNode parent = node.Parent();
  if (!parent) return {};
  for (XmlNode n = parent.FirstChild(); n; n = n.NextSibling())
    if (n.NameIs(name)) return n;
  return {};
}

XmlNode NextSibling(const XmlNode& node) { return node ? node.NextSibling() : XmlNode(); }

// Any text other than exactly "0", empty text included, reads as true. A missing element reads as
// false.
void ReadBool(const XmlNode& element, bool& out) {
  out = element ? element.Text() != "0" : false;
}

// Leading blanks and one sign are skipped, and digits are read up to the first non-digit, so
// "12ab" gives 12 and text without digits gives 0.
void ReadUInt(const XmlNode& element, uint32_t& out) {
  out = 0;
  if (!element) return;
  const std::string text = element.Text();
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Saturates: "4294967296" passes 0xFFFFFFFF, and from then on the value is pinned there, so
    // the result is 4294967295.
    if (value > 0xFFFFFFFFull) overflow = true;
    if (overflow) value = 0xFFFFFFFFull;
  }
  if (overflow) {
    out = 0xFFFFFFFFu;
    return;
  }
  // A minus sign negates in 64 bits and the result is truncated to 32: "-1" gives 0 - 1, truncated
  // to 4294967295.
  out = static_cast<uint32_t>(negative ? (0 - value) : value);
}

void ReadDateTime(const XmlNode& element, DateTime& out) {
  if (!element) {
    out = DateTime{};
    return;
  }
  const std::string text = element.Text();
  // The fields start from |out|'s current values, and sscanf stops at the first mismatch. Text
  // holding only the year and month therefore changes those two fields, and the others keep what
  // |out| held.
  unsigned short f[6] = {out.year, out.month, out.day, out.hour, out.minute, out.second};
  std::sscanf(text.c_str(), "%4hu-%2hu-%2huT%2hu:%2hu:%2hu", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
  out.year = f[0];
  out.month = f[1];
  out.day = f[2];
  out.hour = f[3];
  out.minute = f[4];
  out.second = f[5];
}

void GetNodeText(const XmlNode& element, std::string& out) { out = element ? element.Text() : std::string(); }

// Returns 0 and sets |out| when the attribute exists; returns 1 and leaves |out| untouched for a
// null node or a missing attribute.
int GetAttribute(const XmlNode& node, std::string_view name, std::string& out) {
  if (!node) return 1;
  auto value = node.Attribute(name);
  if (!value) return 1;
  out = *value;
  return 0;
}

std::string GetNodeName(const XmlNode& node) { return node ? node.Name() : std::string(); }

// Matches children by their "name" attribute. A child without one compares as the empty string, so
// an empty |name| finds the first unnamed child.
XmlNode FindNamedElement(const XmlNode& parent, std::string_view name) {
  if (!parent) return {};
  for (XmlNode n = parent.FirstChild(); n; n = n.NextSibling())
    if (n.Attribute("name").value_or(std::string()) == name) return n;
  return {};
}

// The year is padded to four digits and the other fields to two, giving the "YYYY-MM-DDTHH:MM:SS"
// shape that ReadDateTime parses.
std::string FormatDateTime(const DateTime& value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", value.year, value.month, value.day,
                value.hour, value.minute, value.second);
  return buf;
}

const char* BoolToText(bool value) { return value ? "1" : "0"; }

}  // namespace ZORAD::XmlUtil
