#pragma once
// Text from devices and files made safe to print on a terminal.

#include <string>

// Replaces every control character with '?': C0 controls and DEL, the C1 controls U+0080 to
// U+009F, the bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069), one '?' for each character, and every byte that is not part of a valid UTF-8
// sequence, which a terminal in another character set could obey. Valid UTF-8 text else passes
// unchanged.
std::string PrintableText(const std::string& text);
