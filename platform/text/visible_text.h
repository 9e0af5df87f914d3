#pragma once

// Texts that reach a reader from elsewhere (names, paths, commands of
// clients; names and texts of the engine's documents) are shown and logged
// with every character that would make them read as something else
// escaped, by one rule that both programs share:
//  - controls (C0, DEL and C1, NEL among them) end a line early or drive
//    a terminal;
//  - the line and paragraph separators U+2028 and U+2029 break a line in a
//    text view;
//  - format characters (general category Cf: the bidirectional
//    embeddings, overrides, isolates and marks, the zero-width characters,
//    the byte-order mark ...) are drawn as nothing, and a bidirectional
//    control reorders what follows: "\u202Egpj.exe" reads as "exe.jpg".
// Such a character is written as its escape: a byte below 0x80 as "\xHH",
// any other character as "\uHHHH" ("\UHHHHHHHH" above U+FFFF), with
// capital hex digits. Everything else passes unchanged, bytes that are not
// UTF-8 included (no sequence is decoded across them).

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

// |text| with every hidden character escaped.
std::string VisibleText(std::string_view text, bool keepLineBreaks = false);

}  // namespace platform::text
