#pragma once

// Writing a whole buffer to a descriptor: write(2) may take part of it, or
// be cut short by a signal before it took anything, and either is no reason
// to lose the rest.

#include <span>
#include <string_view>

namespace platform::files {

// Writes all of |bytes| to |fd|, going on after a partial write or EINTR.
// False with errno set when it could not: the write's own error, or EIO for
// a write that took nothing and reported no error. What was written before
// a failure stays written.
bool WriteAll(int fd, std::string_view bytes);
// The same for |parts| one after another, many in each call (writev): a
// document joined from the texts of a site's accounts, written without
// first copying them into one.
bool WriteAllParts(int fd, std::span<const std::string_view> parts);

}  // namespace platform::files
