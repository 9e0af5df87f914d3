#pragma once

// The components of a path: the names between its slashes, in order, as
// views into the path. Empty ones (of a leading, doubled or trailing '/')
// are skipped, so "/a//b/" and "a/b" both give "a" and "b"; "." and ".."
// are given as they stand, for the caller to judge.
//
//   for (std::string_view name : PathComponents(path)) ...
//
// Nothing is allocated; the path's text must outlive the range and its
// views.

#include <cstddef>
#include <iterator>
#include <string_view>

namespace platform::files {

class PathComponents {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    Iterator() = default;
    Iterator(std::string_view path, size_t from) : path_(path) { Seek(from); }

    std::string_view operator*() const { return component_; }
    Iterator& operator++() {
      Seek(start_ + component_.size());
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return start_ == other.start_; }

   private:
    // The component at or after |from|; past the end, start_ is the size.
    void Seek(size_t from) {
      start_ = path_.find_first_not_of('/', from);
      if (start_ == std::string_view::npos) start_ = path_.size();
      const size_t end = path_.find('/', start_);
      component_ = path_.substr(start_, end == std::string_view::npos ? end : end - start_);
    }

    std::string_view path_;
    size_t start_ = 0;
    std::string_view component_;
  };

  explicit PathComponents(std::string_view path) : path_(path) {}

  Iterator begin() const { return Iterator(path_, 0); }
  Iterator end() const { return Iterator(path_, path_.size()); }

 private:
  std::string_view path_;
};

}  // namespace platform::files
