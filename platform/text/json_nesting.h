#pragma once

// How deep the arrays and objects of a JSON text nest, judged before the
// text is read: the JSON reader's copies, comparisons and writer recurse
// once per level, so a text of a few megabytes of "[" would exhaust the
// stack of the thread that handles it. Brackets inside strings do not
// count. For a text that is no JSON the answer is at least as deep as what
// a reader would reach before it stopped, so a text this passes reads
// within the limit or not at all.

#include <string_view>

namespace platform::text {

bool JsonNestsWithin(std::string_view text, int limit);

}  // namespace platform::text
