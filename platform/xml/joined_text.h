#pragma once

// JoinedText: a document put together from parts without copying them
// into one text: texts of its own (the frame of fixed markup and escaped
// names around the accounts, appended here) and texts kept elsewhere that
// each parsed when they were composed (a site's accounts, held here while
// the document is written). A save hands the parts to the file one after
// another (SaveJoinedTextAtomically), so writing a site of a hundred
// thousand accounts copies none of them in the program and checks only
// the characters of the frame, which is all that was not parsed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xml {

class JoinedText {
 public:
  // Copied into the text's own part.
  void Append(std::string_view text);
  JoinedText& operator+=(std::string_view text) {
    Append(text);
    return *this;
  }
  // A text that parsed when it was composed, kept (not copied) while the
  // joined text lives.
  void AppendKept(std::shared_ptr<const std::string> text);

  size_t Size() const { return size_; }
  // The parts in their order, valid while the joined text lives unchanged.
  std::vector<std::string_view> Parts() const;
  // The whole text as one.
  std::string Joined() const;
  // The offset in the whole text of the first character XML 1.0 does not
  // allow in the text's own parts (the kept ones parsed whole, which
  // judged theirs); npos when there is none.
  size_t FindForbiddenOwnCharacter() const;
  // How many bytes all joined texts of this process have copied into their
  // own parts: what a save composed, beside what it only kept.
  static uint64_t OwnBytesForTesting();

 private:
  // A run of the own text (|kept| null) or a kept text.
  struct Part {
    size_t start = 0;
    size_t length = 0;
    const std::string* kept = nullptr;
  };

  std::string own_;
  std::vector<std::shared_ptr<const std::string>> kept_;
  std::vector<Part> parts_;
  size_t size_ = 0;
};

}  // namespace platform::xml
