#pragma once

// The program's help: HTML pages in the shipped folder "help", opened at
// index.html. The help is there only when the index is, and every page and
// style sheet it names beside itself: an index whose pages are gone would
// open on links that lead nowhere, and the user would be told nothing.

#include <string>

namespace ZORASRV {

// The first file the help at |index| (the path of index.html) needs that
// does not exist: the index itself, else the first local link of the index
// (href or src, relative to its folder, without fragment or query) that
// names no file. Empty when the help is whole. Links to other sites, to
// absolute paths and within the page are not followed. An index that
// cannot be read, or of more than 1 MiB, counts as missing.
std::string FirstMissingHelpFile(const std::string& index);

}  // namespace ZORASRV
