#pragma once

// Texts from clients (user names, file names, commands) as the monitor's
// log and list views show them. A format character is drawn as nothing,
// yet a bidirectional control among them reorders what follows on its
// line: "\u202egpj.exe" reads as "exe.jpg", and the engine's own words after
// it read backwards. Every format character (Unicode general category Cf:
// the bidirectional embeddings, overrides, isolates and marks, the
// zero-width characters, the byte-order mark ...) is therefore shown as
// its escape, "\u202e" (lower-case hex, four digits; "\U" and eight digits
// above U+FFFF). Everything else passes unchanged, bytes that are not UTF-8
// included.

#include <string>
#include <string_view>

namespace ZORASRV {

// Whether |code| is a format character (general category Cf).
bool IsFormatCharacter(char32_t code);

// |text| with every format character escaped as above.
std::string VisibleText(std::string_view text);

}  // namespace ZORASRV
