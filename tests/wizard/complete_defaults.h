#pragma once
// A defaults file for tests that are about something else: it must load, so it sets every key
// the calibration takes from it.

#include <cctype>
#include <string>

#include "calibration/calibration_compute.h"

// `statements` followed by "Key = 0;" for each key the calibration takes from the defaults file
// that they do not name: a defaults file that loads and gives what `statements` give.
inline std::string CompleteDefaults(const std::string& statements) {
    const auto lower = [](std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    std::string content = statements + "\n";
    for (const char* key : PARAMETERS_FROM_DEFAULTS) {
        if (lower(statements).find(lower(key)) == std::string::npos) {
            content += std::string(key) + " = 0;\n";
        }
    }
    return content;
}
