/*
 * Turns a failure to read or save a calibration file into one line of text with the path, the
 * cause and a next step. Reading is sorted first by the kind of problem and then, for a failed
 * open, by errno; saving goes by errno once a folder at the path is ruled out. Both functions
 * build their text from the PrintableText form of the path and print nothing themselves.
 */
#include "cli/file_messages.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "common/printable_text.h"

namespace {

// stat follows symbolic links, so a link to a folder counts as one. If stat itself fails the
// answer is false, and the caller falls back on its error code. The call may change errno, so
// callers must work from a saved copy, as DescribeSaveFailure does with its parameter.
bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string DescribeFileProblem(const std::string& path, CalibrationFileProblem problem,
                                int error) {
    const std::string shown = PrintableText(path);
    switch (problem) {
        case CalibrationFileProblem::CannotOpen:
            if (error == ENOENT)
                return "cannot open " + shown + ": there is no such file; check the file name";
            if (error == EACCES || error == EPERM)
                return "cannot open " + shown +
                       ": permission denied; check the permissions of the file and its folders "
                       "(ls -l)";
            if (error == ENOTDIR)
                return "cannot open " + shown +
                       ": a part of the path before the file name is not a folder; check the path";
            // Any other errno, such as EMFILE, is told in the system's own words.
            return "cannot open " + shown + ": " + strerror(error) +
                   "; check the file name and its permissions";
        case CalibrationFileProblem::NotRegular:
            return "cannot read " + shown +
                   ": it is not a regular file (a folder, a pipe or a device); name a "
                   "calibration text file";
        case CalibrationFileProblem::TooLarge:
            return "cannot read " + shown +
                   ": the file is too large for a calibration file (over 1 MiB); check that it "
                   "is the right file";
        default:
            return "cannot read " + shown + "; check that it is a calibration text file";
    }
}

std::string DescribeSaveFailure(const std::string& path, int error) {
    const std::string shown = PrintableText(path);
    // This comes before the switch because opening a folder for writing gives EISDIR, which has no
    // case below and would end in the general advice about free space. For /tmp/out the suggested
    // name is /tmp/out/calibration.txt.
    if (IsFolder(path))
        return "cannot save " + shown + ": it is a folder; name a file, such as " + shown +
               "/calibration.txt";
    switch (error) {
        case ENOENT:
            return "cannot save " + shown +
                   ": its folder does not exist; create it or name "
                   "a file in a folder that exists";
        case ENOTDIR:
            return "cannot save " + shown +
                   ": a part of the path before the file name is not a folder; check the path";
        case EACCES:
        case EPERM:
            return "cannot save " + shown +
                   ": permission denied; name a file in a folder you may write to";
        case EROFS:
            return "cannot save " + shown +
                   ": the file system is read-only; name a file on another disk";
        case ENOSPC:
#ifdef EDQUOT
        // A used-up quota shares the full-disk message; the macro is tested because not every
        // platform defines it.
        case EDQUOT:
#endif
            return "cannot save " + shown + ": the disk is full; free some space and retry";
        default:
            return "cannot save " + shown + ": " + strerror(error) +
                   "; check that its folder exists, is writable and has free space";
    }
}
