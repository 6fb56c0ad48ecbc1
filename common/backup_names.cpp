// The parts of the backup store that are the same on every system: the file names and the
// order in which backups are listed.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/backup_store.h"

namespace {

// Builds the name stem from a serial number and a time, reads finished names back into a
// BackupEntry, and orders the entries. The listings on both systems pass names through the parser
// and sort what it accepts, so a change to the stem's layout needs the same change in the parser's
// fixed offsets. The parser leaves entry->path to its caller.
bool IsHexDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

bool IsDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string BackupFileStem(uint32_t serialNum, time_t when) {
    struct tm utc = {};
#ifdef _WIN32
    gmtime_s(&utc, &when);
#else
    gmtime_r(&when, &utc);
#endif
    char text[64];
    // Padded uppercase hex is the only form IsHexDigits accepts: 0xABCD becomes 0000ABCD.
    snprintf(text, sizeof text, "%.8X-%04d%02d%02dT%02d%02d%02dZ", serialNum, utc.tm_year + 1900,
             utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

int ParseBackupFileName(const std::string& fileName, BackupEntry* entry) {
    // SERIAL-YYYYMMDDTHHMMSSZ[-N].txt
    const std::string ext = ".txt";
    // At least 29 characters, so the stem has 25 or more and the fixed offsets below stay in
    // range.
    if (fileName.size() < 8 + 1 + 16 + ext.size() ||
        fileName.compare(fileName.size() - ext.size(), ext.size(), ext) != 0)
        return 0;
    std::string stem = fileName.substr(0, fileName.size() - ext.size());
    if (stem[8] != '-' || !IsHexDigits(stem.substr(0, 8)))
        return 0;
    std::string stamp = stem.substr(9, 16);
    if (stamp.size() != 16 || !IsDigits(stamp.substr(0, 8)) || stamp[8] != 'T' ||
        !IsDigits(stamp.substr(9, 6)) || stamp[15] != 'Z')
        return 0;
    int suffix = 1;
    std::string rest = stem.substr(25);
    if (!rest.empty()) {
        // At most three digits, matching MAX_SUFFIX of 999: "-999" passes, "-1000" does not.
        if (rest[0] != '-' || !IsDigits(rest.substr(1)) || rest.size() > 4)
            return 0;
        suffix = atoi(rest.c_str() + 1);
        // The first backup carries no suffix, so "-1" is refused.
        if (suffix < 2)
            return 0;
    }
    // Filled only after every check, so a refused name leaves *entry untouched.
    entry->fileName = fileName;
    entry->serialNum = static_cast<uint32_t>(strtoul(stem.substr(0, 8).c_str(), nullptr, 16));
    entry->timestamp = stamp;
    entry->suffix = suffix;
    return 1;
}

void SortBackupsNewestFirst(std::vector<BackupEntry>* entries) {
    // The timestamp's fixed-width digits sort as text; within one second the suffix counts up.
    std::sort(entries->begin(), entries->end(), [](const BackupEntry& a, const BackupEntry& b) {
        if (a.timestamp != b.timestamp)
            return a.timestamp > b.timestamp;
        // Compared as numbers: 10 ranks above 9, which text order would reverse.
        if (a.suffix != b.suffix)
            return a.suffix > b.suffix;
        return a.fileName < b.fileName;
    });
}
