#include "platform/xml/xml_pieces.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/xml/xml_document.h"

namespace platform::xml {
namespace {

// The placeholder's name, in any letter case, anywhere in |text|. Its
// first letter is rare in a document: each occurrence is found with
// memchr (a large site's text runs to hundreds of megabytes) and only
// there is the rest compared.
bool HoldsPieceName(std::string_view text) {
  const std::string_view name = kPieceName;
  auto same = [](char wanted, char found) { return std::tolower(static_cast<unsigned char>(found)) == wanted; };
  for (const char first : {'z', 'Z'}) {
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
      const void* found = std::memchr(at, first, static_cast<size_t>(end - at));
      if (found == nullptr) break;
      at = static_cast<const char*>(found);
      if (static_cast<size_t>(end - at) >= name.size() && std::equal(name.begin(), name.end(), at, same)) return true;
      ++at;
    }
  }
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

// Which open elements lie on the place's path: for each level down to the
// path's end, whether the element open there is the one the path names,
// and how many element children its parent has shown so far.
class PathTrack {
 public:
  explicit PathTrack(const std::vector<size_t>& path)
      : path_(path), onPath_(path.size() + 2, false), seen_(path.size() + 2, 0) {}

  // The level of the path's last element.
  int Last() const { return static_cast<int>(path_.size()) + 1; }
  // Inside the path's last element.
  bool Inside() const { return onPath_[static_cast<size_t>(Last())]; }

  void Opened(int level) {
    if (level > Last()) return;
    const size_t at = static_cast<size_t>(level);
    if (level == 1) {
      onPath_[at] = true;
    } else {
      onPath_[at] = onPath_[at - 1] && ++seen_[at] == path_[at - 2];
    }
    if (at + 1 < seen_.size()) seen_[at + 1] = 0;
  }
  void Closed(int level) {
    if (level <= Last()) onPath_[static_cast<size_t>(level)] = false;
  }

 private:
  const std::vector<size_t>& path_;
  std::vector<bool> onPath_;
  std::vector<size_t> seen_;
};

}  // namespace

std::optional<Pieces> CutPieces(std::string_view text, const PiecePlace& place) {
  PathTrack track(place.path);
  if (place.depth <= track.Last() || HoldsPieceName(text)) return std::nullopt;
  Pieces cut;
  int open = 0;
  size_t pieceStart = std::string_view::npos;
  size_t copied = 0;  // text before this is in |rest| or a piece
  auto endPiece = [&](size_t end) {
    cut.rest.append(text.substr(copied, pieceStart - copied));
    cut.rest.append("<").append(kPieceName).append(" n=\"").append(std::to_string(cut.pieces.size())).append("\"/>");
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
      if (open == place.depth && pieceStart != std::string_view::npos) endPiece(end);
      track.Closed(open);
      --open;
    } else {
      end = EndOfTag(text, at);
      if (end == std::string_view::npos) return std::nullopt;
      const bool empty = text[end - 2] == '/';
      const int level = open + 1;
      if (level > kMaxElementDepth) return std::nullopt;
      track.Opened(level);
      if (level == place.depth && track.Inside()) pieceStart = at;
      if (empty) {
        if (level == place.depth && pieceStart != std::string_view::npos) endPiece(end);
        track.Closed(level);
      } else {
        open = level;
      }
    }
    if (end == std::string_view::npos) return std::nullopt;
    at = end;
  }
  if (open != 0) return std::nullopt;
  cut.rest.append(text.substr(copied));
  return cut;
}

}  // namespace platform::xml
