#pragma once

// Texts that reach a reader from elsewhere (names, paths, commands of
// clients; names and texts of the engine's documents) are shown and logged
// with every character that would make them read as something else
// escaped, by one table that both programs share (visible_text.cpp lists
// it by Unicode's properties):
//  - controls (C0, DEL and C1, NEL among them) end a line early or drive
//    a terminal;
//  - the line and paragraph separators U+2028 and U+2029 break a line in a
//    text view;
//  - format characters (general category Cf: the bidirectional
//    embeddings, overrides, isolates and marks, the zero-width characters,
//    the byte-order mark ...) are drawn as nothing, and a bidirectional
//    control reorders what follows: "\u202Egpj.exe" reads as "exe.jpg";
//  - the other default-ignorable code points (U+034F, the Hangul fillers
//    U+115F and U+3164, the variation selectors, the tags ...) are drawn as
//    nothing too, so "admin\u034F" shows as "admin";
//  - private-use characters (U+E000 ...) show whatever a font of
//    someone's own makes of them, or nothing;
//  - noncharacters (U+FDD0 to U+FDEF, U+FFFE, U+FFFF and the last two of
//    every plane) are no text at all.
// Such a character is written as its escape: a byte below 0x80 as "\xHH",
// any other character as "\uHHHH" ("\UHHHHHHHH" above U+FFFF), with
// capital hex digits. So is each byte that is no part of valid UTF-8, as
// "\xHH" (0x9B is CSI to a terminal of 8-bit controls; no sequence is
// decoded across such a byte). Everything else passes unchanged.
//
// Names and paths that an administrator gives (accounts, groups, homes,
// welcome files, rights, virtual folders and links, the activity log) hold
// none of them: IsNameOrPathText is the one check both programs make of
// them.

#include <string>
#include <string_view>

namespace platform::text {

// Whether |code| is one of the characters above.
bool IsHiddenCharacter(char32_t code);

// Appends |text| to |out| with every hidden character escaped. With
// |keepLineBreaks| each CR LF pair stays as it is: the line breaks of a
// text of several lines that the program itself composed (a reply of
// several lines); a lone CR or LF is escaped all the same.
void AppendVisibleText(std::string& out, std::string_view text, bool keepLineBreaks = false);

// Whether |text| may be a name or a path: valid UTF-8 without a control
// byte or a hidden character (the empty text may). A text that is no
// UTF-8 could not be kept in a document as it was given.
bool IsNameOrPathText(std::string_view text);

// |text| with every hidden character escaped.
std::string VisibleText(std::string_view text, bool keepLineBreaks = false);

// Appends |text| to |out| with only the bytes that are no part of valid
// UTF-8 escaped ("\xHH"): what every log writer does last to every line,
// whatever its writer escaped before, so that no log holds a byte a reader
// could take for a control.
void AppendValidUtf8(std::string& out, std::string_view text);

}  // namespace platform::text
