/*
 * Builds configuration text by appending to a string the caller owns. AppendTag writes a bare
 * start or end tag, and each public helper combines it with content and the CR LF ending. An
 * element is therefore written as AppendStartLine, then its value lines, then AppendEndLine.
 */
#include "admin/model/element_writer.h"

#include "admin/base/text_util.h"
#include "admin/base/xml_node_util.h"

namespace ZORASRV {
namespace {

void AppendTag(std::string& out, std::string_view tag, bool end) {
  out += end ? "</" : "<";
  out += tag;
  out += '>';
}

void AppendWord(std::string& out, std::string_view tag, uint32_t word) {
  AppendTag(out, tag, false);
  out += std::to_string(word);
  AppendTag(out, tag, true);
}

}  // namespace

void AppendStartLine(std::string& out, std::string_view tag) {
  AppendTag(out, tag, false);
  out += "\r\n";
}

void AppendEndLine(std::string& out, std::string_view tag) {
  AppendTag(out, tag, true);
  out += "\r\n";
}

void AppendTextLine(std::string& out, std::string_view tag, std::string_view text) {
  AppendTag(out, tag, false);
  // Only the text is escaped; the tag is appended exactly as given.
  out += Appconf::XmlEscape(text);
  AppendEndLine(out, tag);
}

void AppendFlagLine(std::string& out, std::string_view tag, bool flag) {
  AppendTag(out, tag, false);
  out += XmlBoolText(flag);
  AppendEndLine(out, tag);
}

void AppendEntryLines(std::string& out, std::string_view tag,
                      const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) AppendTextLine(out, tag, entry);
}

void AppendWordPairLine(std::string& out, std::string_view highTag, std::string_view lowTag,
                        uint64_t value) {
  // For example, 0x100000005 writes the high word 1 and then the low word 5.
  AppendWord(out, highTag, HighWord(value));
  AppendWord(out, lowTag, LowWord(value));
  out += "\r\n";
}

void AppendWordPairLines(std::string& out, std::string_view highTag, std::string_view lowTag,
                         uint64_t value) {
  AppendWord(out, highTag, HighWord(value));
  out += "\r\n";
  AppendWord(out, lowTag, LowWord(value));
  out += "\r\n";
}

}  // namespace ZORASRV
