// The memory file: the 63 parameter memory bytes as text hex, with comments.

#include <cctype>
#include <cstdio>

#include "tools/virtual_throttle/virtual_throttle.h"

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One token: one or two hex digits, optionally after 0x. -1 when it is anything else.
int ParseHexByte(const std::string& token) {
    std::string digits = token;
    // The prefix goes only when something follows it: "0x3F" becomes "3F" and gives 3 * 16 + 15 =
    // 63, while a bare "0x" stays whole and fails at the x. "0x123" still has three digits left
    // and is refused by the length check.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty() || digits.size() > 2)
        return -1;
    int value = 0;
    for (char c : digits) {
        int digit = HexDigitValue(c);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

} // namespace

// Works line by line: cuts the comment, splits the rest at commas and white space, and reads each
// token as one byte. The bytes gather in a local copy that is assigned at the very end, so memory
// keeps its old contents on failure. Returns 1 only for exactly the full number of bytes, however
// they are spread over the lines.
int ParseParameterMemoryText(const std::string& text, ParameterMemory& memory, std::string* error) {
    ParameterMemory parsed = {};
    size_t count = 0;
    int line_number = 1;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t line_end = text.find('\n', pos);
        if (line_end == std::string::npos)
            line_end = text.size();
        std::string line = text.substr(pos, line_end - pos);
        // npos is the largest size_t, so the minimum is the earlier of the two markers, or npos
        // when the line has neither.
        size_t comment = std::min(line.find('#'), line.find("//"));
        if (comment != std::string::npos)
            line.resize(comment);

        size_t i = 0;
        while (i < line.size()) {
            auto is_separator = [](char c) {
                // isspace is undefined for negative values, which a plain char can hold for bytes
                // above 0x7F. The carriage return of a CRLF line counts as white space and drops
                // out here.
                return c == ',' || std::isspace(static_cast<unsigned char>(c));
            };
            while (i < line.size() && is_separator(line[i]))
                ++i;
            size_t start = i;
            while (i < line.size() && !is_separator(line[i]))
                ++i;
            // Only separators were left on the line. Runs of them count as one, so "3F,,40" is two
            // bytes.
            if (start == i)
                break;
            std::string token = line.substr(start, i - start);
            int value = ParseHexByte(token);
            if (value < 0) {
                SetError(error, "line " + std::to_string(line_number) + ": \"" +
                                    token.substr(0, 20) +
                                    "\" is not a hex byte; write each byte as one or two hex "
                                    "digits, e.g. 3F");
                return 0;
            }
            // Tested before the store, so one byte too many is reported instead of written past
            // the end of the array.
            if (count == parsed.size()) {
                SetError(error, "line " + std::to_string(line_number) + ": more than " +
                                    std::to_string(EEPROM_SIZE) +
                                    " bytes; a memory file holds exactly " +
                                    std::to_string(EEPROM_SIZE));
                return 0;
            }
            parsed[count++] = static_cast<uint8_t>(value);
        }
        // For a last line without a newline this steps past the end of the text, which ends the
        // loop.
        pos = line_end + 1;
        ++line_number;
    }
    if (count != parsed.size()) {
        SetError(error, "only " + std::to_string(count) + " bytes; a memory file holds exactly " +
                            std::to_string(EEPROM_SIZE));
        return 0;
    }
    memory = parsed;
    return 1;
}

// The result can be read back by ParseParameterMemoryText: the heading and the row labels are
// comments to it, and the spacing is only separators.
std::string FormatParameterMemoryText(const ParameterMemory& memory) {
    std::string text = "# Corvix Ostrel parameter memory: " + std::to_string(EEPROM_SIZE) +
                       " bytes in hex, offsets 0 to " + std::to_string(EEPROM_SIZE - 1) + "\n";
    constexpr size_t row_length = 16;
    for (size_t row = 0; row < memory.size(); row += row_length) {
        char cell[32];
        for (size_t i = row; i < row + row_length; ++i) {
            // With 63 bytes the last row starts at 48 and holds 15; the blank cell is as wide as a
            // byte with its space, so the label still lines up.
            if (i < memory.size())
                std::snprintf(cell, sizeof cell, "%02X ", memory[i]);
            else
                std::snprintf(cell, sizeof cell, "   ");
            text += cell;
        }
        // The label is the decimal offset of the row's first byte: 00, 16, 32, 48.
        std::snprintf(cell, sizeof cell, "# %02zu", row);
        text += cell;
        text += "\n";
    }
    return text;
}
