#include "calibration/calibration_file.h"

#include <cstdlib>

#include "calibration/calibration_parameters.h"

namespace {

constexpr size_t STATEMENT_CAPACITY = 511;
constexpr size_t KEY_CAPACITY = 99;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Cuts comment-free text into ';'-ended statements and hands each to the statement parser.
// Text after the last ';' is never parsed.
struct StatementCollector {
    char text[STATEMENT_CAPACITY + 1];
    size_t length = 0;

    void Add(char c, CalibrationRecord& record) {
        // A full buffer is parsed as it stands and the byte that found it full is lost.
        if (c == ';' || length == STATEMENT_CAPACITY) {
            text[length] = '\0';
            ParseCalibrationStatement(text, record);
            length = 0;
            return;
        }
        text[length++] = c;
    }
};

void ScanCalibrationText(const char* content, size_t size, CalibrationRecord& record) {
    StatementCollector statement;
    bool inBlockComment = false;
    bool inLineComment = false;
    size_t pos = 0;
    while (pos < size) {
        const char c = content[pos];
        // Past the last byte there is no next byte: a '/' or '*' there opens or closes nothing.
        const char next = pos + 1 < size ? content[pos + 1] : '\0';
        if (inLineComment) {
            // Only a line feed ends the comment; a lone CR does not.
            if (c == '\n')
                inLineComment = false;
            ++pos;
        } else if (inBlockComment) {
            if (c == '*' && next == '/') {
                inBlockComment = false;
                pos += 2;
            } else {
                ++pos;
            }
        } else if (c == '/' && next == '/') {
            // The second '/' is dropped as comment text on the next step.
            inLineComment = true;
            ++pos;
        } else if (c == '/' && next == '*') {
            // Skipping the '*' keeps "/*/" from closing the comment it opens.
            inBlockComment = true;
            pos += 2;
        } else {
            statement.Add(c, record);
            ++pos;
        }
    }
}

} // namespace

void ParseCalibrationStatement(const char* statement, CalibrationRecord& record) {
    if (statement == nullptr || statement[0] == '\0')
        return;
    char key[KEY_CAPACITY + 1];
    size_t keyLength = 0;
    bool seenEquals = false;
    bool hexadecimal = false;
    uint32_t value = 0; // wraps modulo 2^32, as the file format always has
    for (size_t i = 0; statement[i] != '\0'; ++i) {
        const char c = statement[i];
        if (c == '=') {
            seenEquals = true;
        } else if (!seenEquals) {
            if (!IsBlank(c) && keyLength < KEY_CAPACITY)
                key[keyLength++] = c;
        } else if ((c == 'x' || c == 'X') && statement[i - 1] == '0') {
            // Digits already read stay in the value and go on in base 16.
            hexadecimal = true;
        } else if (hexadecimal) {
            const int digit = HexDigitValue(c);
            if (digit >= 0)
                value = value * 16u + static_cast<uint32_t>(digit);
        } else if (c >= '0' && c <= '9') {
            value = value * 10u + static_cast<uint32_t>(c - '0');
        }
    }
    if (!seenEquals)
        return;
    key[keyLength] = '\0';
    if (const CalibrationParameter* parameter = FindCalibrationParameter(key))
        parameter->set(record, value);
}

int LoadCalibrationFile(FILE* stream, CalibrationRecord& record) {
    if (stream == nullptr)
        return 0;
    long length = -1;
    if (std::fseek(stream, 0, SEEK_END) == 0)
        length = std::ftell(stream);
    if (length < 0 || std::fseek(stream, 0, SEEK_SET) != 0) {
        std::fclose(stream);
        return 0;
    }
    if (length == 0) {
        std::fclose(stream);
        return 1;
    }
    char* content = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    if (content == nullptr) {
        std::fclose(stream);
        return 0;
    }
    // A file that shrank since its length was taken is scanned as far as it could be read.
    const size_t bytesRead = std::fread(content, 1, static_cast<size_t>(length), stream);
    std::fclose(stream);
    ScanCalibrationText(content, bytesRead, record);
    std::free(content);
    return 1;
}

void LoadCalibrationText(const std::string& content, CalibrationRecord& record) {
    ScanCalibrationText(content.data(), content.size(), record);
}
