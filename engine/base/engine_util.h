#pragma once

// The engine's shared free functions for paths, files, texts and times. They
// hold no state of their own (apart from the program folder, fixed once at
// start-up), never throw and never log: a failure shows only in the result
// (false, 0, an empty text, or an output left unchanged).
//
// Paths are POSIX paths in UTF-8. The engine keeps real paths without a
// trailing '/' (except the root "/" itself); AddLongPathPrefix and
// StripLongPathPrefix are the two places that bring a path into that form.
//
// Real paths reach these functions already resolved to their on-disk letter
// case (platform/files/letter_case.h), so paths compare exactly.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/xml_util.h"

namespace ZORAD::EngineUtil {

// ---- files and directories -------------------------------------------------

// Whether |path| (symbolic links followed) names an existing entry that is
// not a directory. A dangling link does not exist.
bool FileExists(const std::string& path);

// Whether |path| (symbolic links followed) names an existing directory.
bool DirExists(const std::string& path);

// Both take a resolved real path (its folder resolved, the entry itself
// not followed) and reach it without following anything
// (platform/files/resolved_access.h): a path changed since it was resolved
// is refused.
// |recycle| false: unlinks the entry at |path| (a symbolic link is removed as
// a link; a directory is refused). |recycle| true: moves it to the Trash of
// the engine's account (platform/files/trash.h). A directory is refused in
// both cases. True on success.
bool DeleteFileOrRecycle(const std::string& path, bool recycle);

// ---- paths -----------------------------------------------------------------

// True when |prefix| names a directory that strictly contains |path|: the
// path begins with the prefix, and the prefix ends with '/' or the path's
// next character is '/'. Equal paths give false. Compared exactly, letter
// case included: real paths carry their on-disk spelling.
bool IsPathPrefix(std::string_view prefix, std::string_view path);

// Both bring a path into the engine's form: every trailing '/' removed, but
// "/" itself kept (so "//" gives "/"). The empty text stays empty (no path).
// There is no long-path prefix on this platform; the two differ only in name,
// which records the caller's intent (storing versus showing a path).
std::string AddLongPathPrefix(std::string_view path);
std::string StripLongPathPrefix(std::string_view path);

// ---- texts -----------------------------------------------------------------

// Escapes a text for an XML element: "&" first, then "<", ">", "'" and '"',
// and CR as "&#13;" (a reader would turn a raw one into LF). Applied once,
// so "&lt;" becomes "&amp;lt;".
std::string XmlEscape(std::string_view text);
// The same for an attribute value, where tabs and line breaks are escaped
// too ("&#9;", "&#10;"): a reader turns raw ones into blanks.
std::string XmlEscapeAttribute(std::string_view text);

// A decimal number (leading white space skipped, optional sign) followed
// anywhere by an optional size letter: k/K times 1024, else m/M times
// 1048576, else g/G times 1073741824 for a number below 4 and 4294967295 for
// any other. No number gives 0. A leading minus negates modulo 2^32. Results
// that do not fit 32 bits, and numbers beyond 32 bits, give 4294967295.
uint32_t ParseSizeText(std::string_view text);

// "hh:mm:ss" of a duration in milliseconds; hours are not wrapped (25 hours,
// 1 minute and 1 second give "25:01:01"), at least two digits each.
std::string FormatDuration(uint32_t milliseconds);

// "Jan" to "Dec" for 1 to 12 into |out|; any other number leaves |out| as it
// was.
void GetMonthName(unsigned month, std::string& out);

// Appends to |list|, in order, every non-empty run of characters of |text|
// between characters of |separators|. Entries already in |list| stay.
void SplitList(std::string_view text, std::string_view separators, std::vector<std::string>& list);

// The product banner (answer of SITE ABOUT): product name and version.
std::string GetAboutText();

// ---- times -----------------------------------------------------------------

// Whole seconds from |from| to |to| (milliseconds count, the result is
// truncated); 0 when |to| is not later or either date-time is not a valid
// calendar date and time of day.
uint64_t SecondsBetween(const DateTime& from, const DateTime& to);

// ---- the program's own folder ----------------------------------------------

// The home folder of an installed engine: the package's, and the one a
// service is registered with when no other is named.
inline constexpr char kInstalledHome[] = "/var/lib/zoradsvc";

// Fixes the program folder (the engine's --home). A relative |dir| is taken
// from the current directory at the time of the call. Call it at start-up,
// before other threads read the folder; an empty |dir| forgets the setting.
void SetModuleDirectory(const std::string& dir);

// The program folder, ending with '/': the folder given to
// SetModuleDirectory, else $ZORAD_HOME, else DefaultHomeFolder of the
// folder of the running program file. Safe to call from any thread.
std::string GetModuleDirectory();

// The home folder, ending with '/', of an engine named no other whose
// program file lies in |programFolder| (ending with '/'): an installed
// engine, whose folder is one of the system's folders of programs (named
// bin or sbin: /usr/sbin, /usr/local/sbin, /opt/NAME/bin), takes
// kInstalledHome and never writes beside its program; one run from
// anywhere else (a build folder) takes its program's folder.
std::string DefaultHomeFolder(std::string_view programFolder);
// The same for the running program file.
std::string DefaultHomeFolder();

// GetModuleDirectory() followed by |name|.
std::string GetModulePath(std::string_view name);

}  // namespace ZORAD::EngineUtil
