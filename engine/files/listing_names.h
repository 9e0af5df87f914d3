#pragma once

// Which names of a directory a listing shows, and in what order.
//
// Order: "." and ".." first, then every other name compared without regard
// to letter case (platform/files/case_fold.h); names equal that way follow
// each other in byte order. Every run and every client sees the same list,
// whatever order the file system returns its entries in.
//
// Line breaks: listings, and the status replies that carry them, are made
// of lines. A name holding a carriage return or a line feed (which another
// program may put on the disk, while FTP clients cannot) would end its line
// early and forge the next one, so such names are never shown.

#include <string_view>
#include <vector>

namespace ZORAD {

// Whether |a| stands before |b| in a listing.
bool ListsBefore(std::string_view a, std::string_view b);

// Sorts |names| into listing order. Cost: the names are folded once each
// rather than at every comparison; names of plain ASCII (nearly all) then
// compare as bytes.
void SortForListing(std::vector<std::string_view>& names);

// Whether |name| can be shown as part of one line.
bool FitsOnOneLine(std::string_view name);

}  // namespace ZORAD
