/*
 * Builds a text from pieces: own pieces are copied into one buffer, and shared strings are kept
 * uncopied by shared_ptr. An ordered list of parts places both kinds. Joined concatenates the
 * parts, and the forbidden-character search scans only own runs while reporting offsets in the
 * joined text.
 */
#include "platform/xml/joined_text.h"

#include <atomic>
#include <utility>

#include "platform/xml/xml_escape.h"

namespace platform::xml {
namespace {

std::atomic<uint64_t> g_ownBytes{0};

}  // namespace

uint64_t JoinedText::OwnBytesForTesting() { return g_ownBytes.load(); }

void JoinedText::Append(std::string_view text) {
  if (text.empty()) return;
  // Own appends in a row merge into one part: Append("ab") then Append("c") give one part at start
  // 0 with length 3.
  if (!parts_.empty() && parts_.back().kept == nullptr) {
    parts_.back().length += text.size();
  } else {
    parts_.push_back(Part{own_.size(), text.size(), nullptr});
  }
  own_.append(text);
  size_ += text.size();
  g_ownBytes.fetch_add(text.size(), std::memory_order_relaxed);
}

void JoinedText::AppendKept(std::shared_ptr<const std::string> text) {
  if (!text || text->empty()) return;
  // kept_ holds the owner, so the raw pointer stays valid for as long as kept_ does.
  parts_.push_back(Part{0, text->size(), text.get()});
  size_ += text->size();
  kept_.push_back(std::move(text));
}

std::vector<std::string_view> JoinedText::Parts() const {
  std::vector<std::string_view> parts;
  parts.reserve(parts_.size());
  for (const Part& part : parts_)
    parts.push_back(part.kept != nullptr ? std::string_view(*part.kept) : std::string_view(own_).substr(part.start, part.length));
  return parts;
}

std::string JoinedText::Joined() const {
  std::string text;
  text.reserve(size_);
  for (std::string_view part : Parts()) text.append(part);
  return text;
}

size_t JoinedText::FindForbiddenOwnCharacter() const {
  // An own part ends where a kept one begins, never inside a character:
  // each was appended whole. The runs are judged in the order they stand.
  size_t offset = 0;
  for (const Part& part : parts_) {
    if (part.kept == nullptr) {
      const size_t found = FindForbiddenXmlCharacter(std::string_view(own_).substr(part.start, part.length));
      if (found != std::string_view::npos) return offset + found;
    }
    // The offset counts kept parts too: after a kept part of 4 bytes, a hit at 2 in the next own
    // run is reported as 6.
    offset += part.length;
  }
  return std::string_view::npos;
}

}  // namespace platform::xml
