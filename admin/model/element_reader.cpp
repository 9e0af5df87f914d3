/*
 * Implements the cursor-based reader over one element's children. Find moves the cursor to each
 * child it finds and records that one was found, and every Read method goes through Find, so
 * reading children in document order takes one forward pass. The overloads with a default wrap the
 * ones that return bool. The free list readers walk siblings and keep only the children with the
 * entry's name.
 */
#include "admin/model/element_reader.h"

#include "admin/base/number_text.h"

namespace ZORASRV {

XmlNode TElementReader::Find(std::string_view name) {
  XmlNode found = XmlFindElement(cursor_, name);
  // Setting found_ makes AfterFound start at the sibling after the cursor instead of at the first
  // child.
  if (found) {
    cursor_ = found;
    found_ = true;
  }
  return found;
}

bool TElementReader::ReadText(std::string_view name, std::string& out) {
  XmlNode found = Find(name);
  if (found) XmlNodeText(found, out);
  return static_cast<bool>(found);
}

bool TElementReader::ReadBool(std::string_view name, bool& out) {
  XmlNode found = Find(name);
  if (found) XmlReadBool(found, out);
  return static_cast<bool>(found);
}

bool TElementReader::ReadUInt(std::string_view name, uint32_t& out) {
  XmlNode found = Find(name);
  if (found) XmlReadUInt(found, out);
  return static_cast<bool>(found);
}

bool TElementReader::ReadSize(std::string_view name, uint32_t& out) {
  std::string text;
  // A missing child returns before ParseSize runs, so out keeps its old value.
  if (!ReadText(name, text)) return false;
  out = ParseSize(text);
  return true;
}

void TElementReader::ReadText(std::string_view name, std::string& out, std::string_view missing) {
  if (!ReadText(name, out)) out = missing;
}

void TElementReader::ReadBool(std::string_view name, bool& out, bool missing) {
  if (!ReadBool(name, out)) out = missing;
}

void ReadNamedChildren(const XmlNode& element, std::string_view entry,
                       std::vector<std::string>& out) {
  ReadNamedSiblings(element.FirstChild(), entry, out);
}

void ReadNamedSiblings(const XmlNode& first, std::string_view entry, std::vector<std::string>& out) {
  for (XmlNode node = first; node; node = XmlNextSibling(node)) {
    if (!node.NameIs(entry)) continue;
    std::string text;
    XmlNodeText(node, text);
    out.push_back(std::move(text));
  }
}

}  // namespace ZORASRV
