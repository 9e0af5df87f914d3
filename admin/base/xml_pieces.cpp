#include "admin/base/xml_pieces.h"

#include <algorithm>
#include <cctype>

#include "platform/xml/xml_document.h"

namespace ZORASRV {
namespace {

bool HoldsPieceName(std::string_view text) {
  const std::string_view name = kXmlPieceName;
  auto same = [](char wanted, char found) { return std::tolower(static_cast<unsigned char>(found)) == wanted; };
  // The name's first letter is rare in a text: only there is the rest
  // compared.
  for (size_t at = text.find_first_of("Zz"); at != std::string_view::npos; at = text.find_first_of("Zz", at + 1))
    if (text.size() - at >= name.size() && std::equal(name.begin(), name.end(), text.begin() + at, same)) return true;
  return false;
}

// The end (one past) of the markup that starts at |at| with |open| and
// ends with |close|; npos when it does not end.
size_t EndOf(std::string_view text, size_t at, std::string_view open, std::string_view close) {
  const size_t end = text.find(close, at + open.size());
  return end == std::string_view::npos ? end : end + close.size();
}

// The end (one past its '>') of the tag starting at |at|, quoted attribute
// values skipped; npos when it does not end.
size_t EndOfTag(std::string_view text, size_t at) {
  char quote = 0;
  for (size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    } else if (c == '<') {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<TXmlPieces> CutXmlPieces(std::string_view text, size_t child, int depth) {
  if (text.size() > platform::xml::kMaxDocumentBytes || HoldsPieceName(text))
    return std::nullopt;
  TXmlPieces cut;
  int open = 0;
  size_t childrenSeen = 0;
  bool inChild = false;
  size_t pieceStart = std::string_view::npos;
  size_t copied = 0;  // text before this is in |rest| or a piece
  auto endPiece = [&](size_t end) {
    cut.rest.append(text.substr(copied, pieceStart - copied));
    cut.rest += "<" + std::string(kXmlPieceName) + " n=\"" + std::to_string(cut.pieces.size()) + "\"/>";
    cut.pieces.push_back(text.substr(pieceStart, end - pieceStart));
    copied = end;
    pieceStart = std::string_view::npos;
  };
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    const std::string_view from = text.substr(at);
    size_t end;
    if (from.starts_with("<!--")) {
      end = EndOf(text, at, "<!--", "-->");
    } else if (from.starts_with("<![CDATA[")) {
      end = EndOf(text, at, "<![CDATA[", "]]>");
    } else if (from.starts_with("<?")) {
      end = EndOf(text, at, "<?", "?>");
    } else if (from.starts_with("<!")) {
      return std::nullopt;  // a document type: the parser refuses it
    } else if (from.starts_with("</")) {
      end = EndOfTag(text, at);
      if (end == std::string_view::npos || open == 0) return std::nullopt;
      if (open == depth && pieceStart != std::string_view::npos) endPiece(end);
      if (open == 2) inChild = false;
      --open;
    } else {
      end = EndOfTag(text, at);
      if (end == std::string_view::npos) return std::nullopt;
      const bool empty = text[end - 2] == '/';
      const int level = open + 1;
      if (level > platform::xml::kMaxElementDepth) return std::nullopt;
      if (level == 2) inChild = ++childrenSeen == child;
      if (level == depth && inChild) pieceStart = at;
      if (empty) {
        if (level == depth && inChild) endPiece(end);
      } else {
        open = level;
      }
      if (level == 2 && empty) inChild = false;
    }
    if (end == std::string_view::npos) return std::nullopt;
    at = end;
  }
  if (open != 0) return std::nullopt;
  cut.rest.append(text.substr(copied));
  return cut;
}

}  // namespace ZORASRV
