#include "platform/xml/xml_document.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/files/atomic_replace.h"
#include "platform/files/bounded_read.h"

#include "platform/xml/xml_escape.h"

namespace platform::xml {
namespace {

// Comments and processing instructions are kept as nodes; a DOCTYPE is
// skipped and never read, and only the predefined and numeric entities are
// expanded, so no external entity or entity expansion can be triggered.
constexpr unsigned kParseFlags =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

constexpr char kForbiddenCharacter[] = "a character XML 1.0 does not allow, or not UTF-8";

// Line and column (from 1) of a byte offset.
void LocateOffset(std::string_view text, ptrdiff_t offset, ParseError* error) {
  if (offset < 0) offset = 0;
  size_t end = std::min(static_cast<size_t>(offset), text.size());
  int line = 1;
  int column = 1;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  error->line = line;
  error->column = column;
}

// The text and CDATA below |top| in document order. The walk is a loop, not
// a recursion: a document may nest elements as deep as its size allows (a
// few megabytes of "<a>" from the automation socket), and a recursion that
// deep would run out of stack.
void AppendText(const pugi::xml_node& top, std::string& out) {
  pugi::xml_node node = top.first_child();
  while (node) {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) out += node.value();
    if (type == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != top && !node.next_sibling()) node = node.parent();
    if (node == top) return;
    node = node.next_sibling();
  }
}

}  // namespace

bool ReadDocumentFile(const std::string& path, size_t bound, std::string& out, ParseError* error,
                      platform::files::PathWalk walk) {
  platform::files::BoundedFile read = platform::files::ReadBoundedFile(path, bound, walk);
  if (read.valid()) {
    out = std::move(read.text);
    return true;
  }
  if (error) {
    const char* what = read.opened.valid() ? "cannot read file: " : "cannot open file: ";
    if (read.error == platform::files::kTooLarge) what = "file not read: ";
    *error = ParseError{0, 0, what + read.FailureText()};
  }
  return false;
}

namespace {

// Whether |node|'s value or one of its attribute values holds a character
// XML 1.0 does not allow once its references are decoded ("&#xFFFF;",
// "&#1;").
bool HasForbiddenValue(const pugi::xml_node& node) {
  if (!IsXmlText(node.value())) return true;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (!IsXmlText(a.value())) return true;
  return false;
}

// What one walk below |top| finds wrong: the first element that lies deeper
// than |limit| elements (|top|'s children at depth 1; the walk stops there),
// and with |values| the first node before it with a forbidden value. One
// walk for both, as a loop (as AppendText's walk): a document of many
// accounts is walked at every save.
struct WalkFindings {
  pugi::xml_node deep;
  pugi::xml_node forbidden;
};
WalkFindings WalkBelow(const pugi::xml_node& top, int limit, bool values) {
  WalkFindings found;
  pugi::xml_node node = top.first_child();
  int depth = 1;
  while (node) {
    if (node.type() == pugi::node_element && depth > limit) {
      found.deep = node;
      return found;
    }
    if (values && !found.forbidden && HasForbiddenValue(node)) found.forbidden = node;
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      ++depth;
      continue;
    }
    while (node != top && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node == top) return found;
    node = node.next_sibling();
  }
  return found;
}

// Parses |text| into |doc|. With |strict| the text must also be UTF-8 of
// the characters XML 1.0 allows, which the parser itself does not ask.
bool ParseInto(pugi::xml_document& doc, std::string_view text, ParseError* error, bool strict = false) {
  ParseError found;
  if (text.size() > kMaxDocumentBytes) {
    found.reason = "a document " + platform::files::TooLargeText(kMaxDocumentBytes);
  } else if (const pugi::xml_parse_result result =
                 doc.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_auto);
             !result) {
    LocateOffset(text, result.offset, &found);
    found.reason = result.description();
  } else if (const WalkFindings walked = WalkBelow(doc, kMaxElementDepth, strict); walked.deep) {
    LocateOffset(text, walked.deep.offset_debug(), &found);
    found.reason = "elements nested deeper than " + std::to_string(kMaxElementDepth) + " levels";
  } else if (const size_t forbidden = strict ? FindForbiddenXmlCharacter(text) : std::string_view::npos;
             forbidden != std::string_view::npos) {
    LocateOffset(text, static_cast<ptrdiff_t>(forbidden), &found);
    found.reason = kForbiddenCharacter;
  } else if (walked.forbidden) {
    LocateOffset(text, walked.forbidden.offset_debug(), &found);
    found.reason = kForbiddenCharacter;
  } else if (const size_t reference = strict ? FindForbiddenReference(text) : std::string_view::npos;
             reference != std::string_view::npos) {
    // "&#0;": the value was cut where it stood, so only the text shows it.
    LocateOffset(text, static_cast<ptrdiff_t>(reference), &found);
    found.reason = kForbiddenCharacter;
  } else {
    return true;
  }
  if (error) *error = std::move(found);
  doc.reset();
  return false;
}

// One mutex per saved path, so saves of one document never interleave.
std::mutex& PathMutex(const std::string& path) {
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard<std::mutex> lock(table_mutex);
  auto& slot = table[path];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

NodeKind Node::Kind() const {
  switch (node_.type()) {
    case pugi::node_null: return NodeKind::kNull;
    case pugi::node_element: return NodeKind::kElement;
    case pugi::node_pcdata: return NodeKind::kText;
    case pugi::node_cdata: return NodeKind::kCData;
    case pugi::node_comment: return NodeKind::kComment;
    case pugi::node_pi: return NodeKind::kProcessingInstruction;
    case pugi::node_declaration: return NodeKind::kDeclaration;
    default: return NodeKind::kOther;
  }
}

std::string Node::Name() const {
  switch (node_.type()) {
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_document: return "#document";
    default: return node_.name();
  }
}

bool Node::NameIs(std::string_view name) const { return node_ && EqualsNoCase(Name(), name); }

std::string Node::Text() const {
  switch (node_.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi:
      return node_.value();
    case pugi::node_element:
    case pugi::node_document: {
      std::string out;
      AppendText(node_, out);
      return out;
    }
    default:
      return {};
  }
}

std::string Node::Xml() const {
  struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
      out.append(static_cast<const char*>(data), size);
    }
  } writer;
  if (node_) node_.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return writer.out;
}

Node Node::Parent() const { return Node(node_.parent()); }

std::optional<std::string> Node::Attribute(std::string_view name) const {
  for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute())
    if (name == a.name()) return std::string(a.value());
  return std::nullopt;
}

bool Document::LoadFile(const std::string& path, ParseError* error, platform::files::PathWalk walk) {
  loaded_ = false;
  doc_.reset();
  std::string text;
  if (!ReadDocumentFile(path, kMaxDocumentBytes, text, error, walk)) return false;
  loaded_ = ParseInto(doc_, text, error);
  return loaded_;
}

bool Document::LoadFileText(std::string_view text, ParseError* error) {
  loaded_ = false;
  doc_.reset();
  loaded_ = ParseInto(doc_, text, error);
  return loaded_;
}

bool Document::LoadText(std::string_view text, ParseError* error) {
  loaded_ = false;
  doc_.reset();
  loaded_ = ParseInto(doc_, text, error, true);
  return loaded_;
}

Node Document::Root() const { return Node(doc_.document_element()); }

Node FindElementFrom(const Node& start, std::string_view name) {
  if (!start) return {};
  for (Node n = start; n; n = n.NextSibling())
    if (n.NameIs(name)) return n;
  Node parent = start.Parent();
  if (!parent) return {};
  for (Node n = parent.FirstChild(); n; n = n.NextSibling())
    if (n.NameIs(name)) return n;
  return {};
}

bool IsWellFormed(std::string_view text, ParseError* error) {
  pugi::xml_document doc;
  return ParseInto(doc, text, error, true);
}

namespace {

// Writes |parts| over |path| in one step; saves of one path are serialised.
bool ReplaceText(std::span<const std::string_view> parts, const std::string& path, unsigned mode,
                 ParseError* error) {
  std::lock_guard<std::mutex> lock(PathMutex(path));
  const platform::files::ReplaceOutcome saved = platform::files::ReplaceFileAtomically(path, parts, mode);
  if (saved) return true;
  if (error) {
    const bool made = saved.failed != platform::files::ReplaceOutcome::Step::kCreate;
    const std::string what = made ? "cannot write file: " : "cannot create temporary file: ";
    *error = ParseError{0, 0, what + strerror(saved.error)};
  }
  return false;
}

}  // namespace

bool SaveTextAtomically(std::string_view text, const std::string& path, unsigned mode, ParseError* error) {
  if (!IsWellFormed(text, error)) return false;
  return ReplaceText(std::span<const std::string_view>(&text, 1), path, mode, error);
}

bool SaveJoinedTextAtomically(const JoinedText& text, const std::string& path, unsigned mode, ParseError* error) {
  if (const size_t forbidden = text.FindForbiddenOwnCharacter(); forbidden != std::string_view::npos) {
    if (error) {
      // Where it stands in the document, as a parse would tell it.
      const std::string whole = text.Joined();
      *error = ParseError{};
      LocateOffset(whole, static_cast<ptrdiff_t>(forbidden), error);
      error->reason = kForbiddenCharacter;
    }
    return false;
  }
  const std::vector<std::string_view> parts = text.Parts();
  return ReplaceText(parts, path, mode, error);
}

int RemoveLeftoverTemporaries(const std::string& path) {
  std::lock_guard<std::mutex> lock(PathMutex(path));
  const size_t slash = path.rfind('/');
  const std::string document = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* folder = ::opendir(ParentFolder(path).c_str());
  if (folder == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (!platform::files::IsReplaceTemporary(entry->d_name, document)) continue;
    struct stat info;
    if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlinkat(::dirfd(folder), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(folder);
  return removed;
}

}  // namespace platform::xml
