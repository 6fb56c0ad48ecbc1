#include "calibration/calibration_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Where the scanner hands each statement: the tolerant reading parses it into a record, the
// strict check looks at its value. `statement` holds `length` bytes and a terminating NUL; a
// NUL among the bytes ends what the tolerant reading sees.
struct StatementSink {
    void (*take)(void* context, const char* statement, size_t length, size_t line, bool cut);
    void* context;
};

// Cuts comment-free text into ';'-ended statements and hands each to the sink. Text after the
// last ';' is never parsed.
struct StatementCollector {
    char text[STATEMENT_CAPACITY + 1];
    size_t length = 0;
    size_t line = 0; // where the statement's first non-blank byte is

    void Add(char c, size_t currentLine, const StatementSink& sink) {
        // A full buffer is parsed as it stands and the byte that found it full is lost.
        if (c == ';' || length == STATEMENT_CAPACITY) {
            text[length] = '\0';
            sink.take(sink.context, text, length, line == 0 ? currentLine : line, c != ';');
            length = 0;
            line = 0;
            return;
        }
        if (line == 0 && !IsBlank(c))
            line = currentLine;
        text[length++] = c;
    }
};

// The UTF-8 byte order mark that some editors put first: text, not part of the first key.
constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";
constexpr size_t UTF8_BOM_SIZE = 3;

size_t ByteOrderMarkSize(const char* content, size_t size) {
    return size >= UTF8_BOM_SIZE && std::memcmp(content, UTF8_BOM, UTF8_BOM_SIZE) == 0
               ? UTF8_BOM_SIZE
               : 0;
}

// What the scan left unfinished at the end of the content, which the tolerant reading drops
// without a word: text after the last ';' and a block comment never closed. Line 0: none.
struct ScanEnd {
    size_t unendedStatementLine = 0;
    size_t unclosedCommentLine = 0;
};

ScanEnd ScanCalibrationText(const char* content, size_t size, const StatementSink& sink) {
    StatementCollector statement;
    size_t commentLine = 0;
    bool inBlockComment = false;
    bool inLineComment = false;
    size_t line = 1;
    size_t pos = ByteOrderMarkSize(content, size);
    while (pos < size) {
        const char c = content[pos];
        // Past the last byte there is no next byte: a '/' or '*' there opens or closes nothing.
        const char next = pos + 1 < size ? content[pos + 1] : '\0';
        const size_t lineHere = line;
        if (c == '\n')
            ++line;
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
            commentLine = lineHere;
            pos += 2;
        } else {
            statement.Add(c, lineHere, sink);
            ++pos;
        }
    }
    ScanEnd end;
    end.unendedStatementLine = statement.line; // 0 when it held blanks at most
    if (inBlockComment)
        end.unclosedCommentLine = commentLine;
    return end;
}

void ParseIntoRecord(void* context, const char* statement, size_t, size_t, bool) {
    ParseCalibrationStatement(statement, *static_cast<CalibrationRecord*>(context));
}

void ScanIntoRecord(const char* content, size_t size, CalibrationRecord& record) {
    ScanCalibrationText(content, size, StatementSink{ParseIntoRecord, &record});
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
    ScanIntoRecord(content, bytesRead, record);
    std::free(content);
    return 1;
}

void LoadCalibrationText(const std::string& content, CalibrationRecord& record) {
    ScanIntoRecord(content.data(), content.size(), record);
}

namespace {

// At most this many statements are named one by one: a file of garbage must not make a box
// taller than the screen.
constexpr size_t MAX_STATEMENT_PROBLEMS = 10;

struct StrictReading {
    const CalibrationStrictRules* rules;
    size_t setOnLine[CALIBRATION_PARAMETER_COUNT] = {}; // 0: not set yet
    std::vector<std::string> problems;
    size_t problemsLeftOut = 0;

    void Add(std::string problem) {
        if (problems.size() < MAX_STATEMENT_PROBLEMS)
            problems.push_back(std::move(problem));
        else
            ++problemsLeftOut;
    }
};

// The value text as a number: decimal digits, or 0x and hex digits, blanks around it allowed.
// 0 when it is anything else or above `limit`.
int ParseStrictValue(const char* text, const char* end, uint64_t limit, uint64_t* value) {
    while (text < end && IsBlank(*text))
        ++text;
    unsigned base = 10;
    if (end - text >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    uint64_t number = 0;
    size_t digits = 0;
    for (; text < end && !IsBlank(*text); ++text, ++digits) {
        const int digit = HexDigitValue(*text);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return 0;
        number = number * base + static_cast<unsigned>(digit);
        if (number > limit)
            return 0;
    }
    while (text < end && IsBlank(*text))
        ++text;
    if (digits == 0 || text != end)
        return 0;
    *value = number;
    return 1;
}

// A byte no text editor shows: C0 controls but the blanks, and DEL. A NUL would cut the
// statement short for the tolerant reading, and the rest would be a hidden value.
int ControlCharacterIn(const char* statement, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(statement[i]);
        if ((c < 0x20 && !IsBlank(static_cast<char>(c))) || c == 0x7F)
            return c;
    }
    return -1;
}

// A key as a message shows it: bytes outside printable ASCII as '?' (the file's bytes may be
// any), and a long one cut short.
std::string ShownKey(const char* key, size_t length) {
    constexpr size_t SHOWN_KEY_LENGTH = 40;
    std::string shown;
    for (size_t k = 0; k < length && k < SHOWN_KEY_LENGTH; ++k) {
        const unsigned char c = static_cast<unsigned char>(key[k]);
        shown += c > 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (length > SHOWN_KEY_LENGTH)
        shown += "...";
    return shown;
}

void CheckStatement(void* context, const char* statement, size_t length, size_t line, bool cut) {
    StrictReading& reading = *static_cast<StrictReading*>(context);
    char text[200];
    const int control = ControlCharacterIn(statement, length);
    if (control >= 0) {
        snprintf(text, sizeof text, "line %zu: a statement holds the control character 0x%.2X",
                 line, static_cast<unsigned>(control));
        reading.Add(text);
        return;
    }
    char key[KEY_CAPACITY + 1];
    size_t keyLength = 0;
    size_t i = 0;
    for (; i < length && statement[i] != '='; ++i) {
        if (!IsBlank(statement[i]) && keyLength < KEY_CAPACITY)
            key[keyLength++] = statement[i];
    }
    key[keyLength] = '\0';
    const CalibrationParameter* parameter = FindCalibrationParameter(key);
    if (parameter == nullptr) {
        // The tolerant reading passes it over, so a misspelt key would leave its parameter at
        // whatever it was without a word.
        if (keyLength == 0 && i == length)
            return; // blanks between two ';'
        if (keyLength == 0)
            snprintf(text, sizeof text, "line %zu: a value is given without a key", line);
        else
            snprintf(text, sizeof text, "line %zu: %s names no parameter", line,
                     ShownKey(key, keyLength).c_str());
        reading.Add(text);
        return;
    }
    const size_t index = static_cast<size_t>(parameter - kCalibrationParameters);
    if (reading.setOnLine[index] != 0) {
        snprintf(text, sizeof text, "line %zu: %s is set a second time (first on line %zu)", line,
                 parameter->key, reading.setOnLine[index]);
        reading.Add(text);
        return;
    }
    reading.setOnLine[index] = line;
    // The ratios never reach the memory; a dump writes them as signed numbers.
    if (parameter->width == 0 && !reading.rules->ratios)
        return;
    const uint64_t limit =
        parameter->width == 0 ? uint64_t{0x7FFFFFFF} : (uint64_t{1} << (8 * parameter->width)) - 1;
    uint64_t value = 0;
    if (!cut && i < length &&
        ParseStrictValue(statement + i + 1, statement + length, limit, &value))
        return;
    snprintf(text, sizeof text, "line %zu: the value of %s is not a number from 0 to %llu (0x%llX)",
             line, parameter->key, static_cast<unsigned long long>(limit),
             static_cast<unsigned long long>(limit));
    reading.Add(text);
}

void CheckScanEnd(StrictReading& reading, const ScanEnd& end) {
    if (end.unendedStatementLine != 0)
        reading.Add("line " + std::to_string(end.unendedStatementLine) +
                    ": the last statement has no ';' after it");
    if (end.unclosedCommentLine != 0)
        reading.Add("line " + std::to_string(end.unclosedCommentLine) +
                    ": a comment opened with /* is never closed with */");
}

bool IsUtf16(const std::string& content) {
    return content.size() >= 2 && ((content[0] == '\xFF' && content[1] == '\xFE') ||
                                   (content[0] == '\xFE' && content[1] == '\xFF'));
}

} // namespace

std::vector<std::string> FindCalibrationFileProblems(const std::string& content,
                                                     const CalibrationStrictRules& rules) {
    StrictReading reading;
    reading.rules = &rules;
    if (IsUtf16(content))
        reading.Add("the file is UTF-16 text; save it as UTF-8 or plain ASCII");
    else
        CheckScanEnd(reading, ScanCalibrationText(content.data(), content.size(),
                                                  StatementSink{CheckStatement, &reading}));
    std::vector<std::string> problems = std::move(reading.problems);
    if (reading.problemsLeftOut > 0)
        problems.push_back("and " + std::to_string(reading.problemsLeftOut) +
                           " more statements like these");
    std::string unset;
    for (size_t r = 0; r < rules.requiredCount; ++r) {
        const CalibrationParameter* parameter = FindCalibrationParameter(rules.required[r]);
        if (parameter != nullptr &&
            reading.setOnLine[static_cast<size_t>(parameter - kCalibrationParameters)] == 0)
            unset += (unset.empty() ? "" : ", ") + std::string(parameter->key);
    }
    if (!unset.empty())
        problems.push_back("not set: " + unset);
    return problems;
}

int CheckCalibrationValues(const std::string& content, std::string* problem) {
    const std::vector<std::string> problems =
        FindCalibrationFileProblems(content, CalibrationStrictRules{});
    if (problems.empty())
        return 1;
    if (problem != nullptr)
        *problem = problems.front();
    return 0;
}
