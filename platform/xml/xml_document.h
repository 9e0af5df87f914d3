#pragma once

// A small DOM over pugixml with the reading rules both programs expect:
//  - white-space-only text between elements is dropped; comments and
//    processing instructions stay nodes and count in positional walks;
//  - element names compare ASCII case-insensitively (Node::NameIs);
//  - no DTD and no external entity is ever loaded;
//  - Document::Root() is the document element, so a comment after it does
//    not hide the top element;
//  - a parse error reports line, column (both from 1) and a reason;
//  - a document is at most kMaxDocumentBytes long and nests its elements at
//    most kMaxElementDepth deep; a longer or deeper one is refused as a
//    parse error (a text before it is parsed, a file before it is read).
//    The parse and every walk of this layer are loops, not recursions, so
//    no nesting exhausts a stack on the way to that refusal; the bound
//    keeps the callers' own walks just as safe.
//
// Nodes are cheap handles into their Document and are valid only while that
// Document lives and is not reloaded. A default-constructed Node is null;
// every navigation from a null node gives a null node.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/files/regular_file.h"
#include "platform/xml/joined_text.h"

namespace platform::xml {

// No document of either program nests deeper than ten levels; 64 leaves
// room and refuses the "<a><a>..." of a hostile text long before any
// stack could run out.
inline constexpr int kMaxElementDepth = 64;

// The engine's configuration with tens of thousands of accounts stays well
// below it; the parsed tree takes a few times the text's size.
inline constexpr size_t kMaxDocumentBytes = size_t{64} << 20;

// A document read a piece at a time (pieced_document.h: a site of a
// hundred thousand accounts runs to some 200 MB when each account holds
// every setting) is held as its text, never as one tree of nodes, and each
// of its parts is parsed within kMaxDocumentBytes.
inline constexpr size_t kMaxPiecedDocumentBytes = size_t{1} << 30;

enum class NodeKind { kNull, kElement, kText, kCData, kComment, kProcessingInstruction, kDeclaration, kOther };

class Node {
 public:
  Node() = default;
  explicit Node(pugi::xml_node n) : node_(n) {}

  explicit operator bool() const { return static_cast<bool>(node_); }
  bool operator==(const Node& other) const { return node_ == other.node_; }

  NodeKind Kind() const;
  // Element and processing-instruction names as written; "#text",
  // "#cdata-section", "#comment" for those kinds (as a DOM names them).
  std::string Name() const;
  // ASCII case-insensitive comparison of Name() with |name|.
  bool NameIs(std::string_view name) const;
  // The node's text as a DOM's "text" gives it: for an element, the text of
  // all its descendant text and CDATA nodes in order; for a text, CDATA or
  // comment node, its own value. Entities are already decoded.
  std::string Text() const;
  // The node and everything under it as XML text, as a DOM's "xml" property
  // gives it: no declaration, no added indentation or line breaks; text and
  // attribute values escaped, so the text parses back to the same nodes.
  // Empty for a null node.
  std::string Xml() const;

  Node FirstChild() const { return Node(node_.first_child()); }
  Node LastChildForTesting() const { return Node(node_.last_child()); }
  Node NextSibling() const { return Node(node_.next_sibling()); }
  Node PreviousSiblingForTesting() const { return Node(node_.previous_sibling()); }
  Node Parent() const;  // null for the document node itself

  // The attribute's value; nullopt when the node has no such attribute
  // (attribute names compare exactly, as XML does).
  std::optional<std::string> Attribute(std::string_view name) const;

  pugi::xml_node raw() const { return node_; }

 private:
  pugi::xml_node node_;
};

struct ParseError {
  int line = 0;
  int column = 0;
  std::string reason;
};

class Document {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Both replace whatever the document held. On failure the document is
  // empty and |error| (when given) says where and why. A file is read only
  // when it is a regular one (a FIFO is refused without waiting) of at most
  // kMaxDocumentBytes. A text, which comes from the other program, is
  // taken only as IsWellFormed takes it: a character XML 1.0 does not allow
  // (U+FFFF, a control character) or a byte that is not UTF-8 refuses it,
  // where saving it would have changed that character into another.
  // The file is reached by |walk| (platform/files/regular_file.h): the
  // engine's documents are files of its home.
  bool LoadFile(const std::string& path, ParseError* error = nullptr,
                platform::files::PathWalk walk = platform::files::PathWalk::kOwnFile);
  bool LoadText(std::string_view text, ParseError* error = nullptr);
  // A text read from one of the program's own files, taken as LoadFile
  // takes the file's text.
  bool LoadFileText(std::string_view text, ParseError* error = nullptr);

  // The document element (null when nothing is loaded).
  Node Root() const;
  // The document node itself, whose children include declarations and
  // comments around the document element.
  Node DocumentNodeForTesting() const { return Node(doc_); }
  bool LoadedForTesting() const { return loaded_; }

 private:
  pugi::xml_document doc_;
  bool loaded_ = false;
};

// Reads the regular file |path| (one of the program's own, at most |bound|
// bytes, reached by |walk|) into |text|; false with |error| saying why it
// cannot.
bool ReadDocumentFile(const std::string& path, size_t bound, std::string& text, ParseError* error = nullptr,
                      platform::files::PathWalk walk = platform::files::PathWalk::kOwnFile);

// The lookup both programs read their documents with: |start| itself when
// its name matches (case-insensitively), else the first match among its
// following siblings, else the first match among all its parent's children;
// null when none. Readers pass the previous match, so elements in the written
// order are read in one forward pass, elements in another order are still
// found, and of a name that occurs twice the occurrence at or after the
// starting point wins.
Node FindElementFrom(const Node& start, std::string_view name);

// True when |text| is a well-formed document by the rules above, in UTF-8
// of the characters XML 1.0 allows (xml_escape.h): what any standard parser
// reads.
bool IsWellFormed(std::string_view text, ParseError* error = nullptr);

// Saves a composed document the one way every document is saved: the text
// must parse first; then it replaces |path|'s content in one step
// (platform/files/atomic_replace.h). Saves of one path are
// serialised within the process. A text that does not parse, or any failure
// on the way, leaves |path| byte-identical and no temporary file behind.
// The file receives |text| exactly as given, and |mode| whatever mode an
// earlier file had (the umask does not apply).
bool SaveTextAtomically(std::string_view text, const std::string& path, unsigned mode,
                        ParseError* error = nullptr);
// The same for a document joined from pieces that each parsed when they
// were composed (IsWellFormed), set in a frame of fixed markup and escaped
// names (joined_text.h): such a text parses as a whole, so only the
// characters of the frame are checked again, and one XML 1.0 does not
// allow refuses it as a parse would. At a site of many accounts a save
// then costs what writing its text costs, not parsing it afresh or
// copying it into one.
bool SaveJoinedTextAtomically(const JoinedText& text, const std::string& path, unsigned mode,
                              ParseError* error = nullptr);

// Removes the temporary files that saves of |path| left in its folder when
// their process died between making them and renaming them over |path|
// (regular files named as its temporaries are, IsReplaceTemporary; nothing
// else is touched). Safe against saves of |path| in this process; the caller
// makes sure no other process saves |path| meanwhile (the engine calls it at
// start-up, under its single-instance lock). Returns how many went.
int RemoveLeftoverTemporaries(const std::string& path);

}  // namespace platform::xml
