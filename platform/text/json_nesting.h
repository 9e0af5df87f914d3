#pragma once

// How deep the arrays and objects of a JSON text nest, judged before the
// text is read: the JSON reader's copies, comparisons and writer recurse
// once per level, so a text of a few megabytes of "[" would exhaust the
// stack of the thread that handles it. Brackets inside strings do not
// count. For a text that is no JSON the answer is at least as deep as what
// a reader would reach before it stopped, so a text this passes reads
// within the limit or not at all.

#include <cstddef>
#include <string_view>

namespace platform::text {

bool JsonNestsWithin(std::string_view text, int limit);

// The quote that ends the JSON string whose characters begin at |from|: the
// first one after an even number of backslashes, found by the library's
// fast search rather than a byte at a time (a configuration answer is
// megabytes of one string); npos when the string does not end.
size_t JsonStringEnd(std::string_view text, size_t from);

}  // namespace platform::text
