// The only place in calibration/ that talks to the operating system: standard C++ cannot open a
// file without blocking on a pipe or tell a regular file from a device.

#include "calibration/calibration_file_open.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

FILE* Refuse(CalibrationFileProblem* problem, CalibrationFileProblem what) {
    *problem = what;
    return nullptr;
}

} // namespace

#ifdef _WIN32

namespace {

int ErrnoFromWindows(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        default:
            return EIO;
    }
}

} // namespace

FILE* OpenCalibrationFile(const char* path, CalibrationFileProblem* problem) {
    *problem = CalibrationFileProblem::None;
    // A folder cannot be opened this way at all, and a pipe or device is told apart by its type
    // before anything is read from it.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoFromWindows(GetLastError());
        return Refuse(problem, CalibrationFileProblem::CannotOpen);
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return Refuse(problem, CalibrationFileProblem::NotRegular);
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return Refuse(problem, CalibrationFileProblem::ReadFailed);
    }
    if (size.QuadPart > CALIBRATION_FILE_MAX_BYTES) {
        CloseHandle(file);
        return Refuse(problem, CalibrationFileProblem::TooLarge);
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return Refuse(problem, CalibrationFileProblem::ReadFailed);
    }
    FILE* stream = _fdopen(fd, "rb");
    if (stream == nullptr) {
        _close(fd); // closes the handle too
        return Refuse(problem, CalibrationFileProblem::ReadFailed);
    }
    return stream;
}

#else

FILE* OpenCalibrationFile(const char* path, CalibrationFileProblem* problem) {
    *problem = CalibrationFileProblem::None;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Refuse(problem, CalibrationFileProblem::CannotOpen);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return Refuse(problem, CalibrationFileProblem::ReadFailed);
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return Refuse(problem, CalibrationFileProblem::NotRegular);
    }
    if (info.st_size > CALIBRATION_FILE_MAX_BYTES) {
        close(fd);
        return Refuse(problem, CalibrationFileProblem::TooLarge);
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* stream = fdopen(fd, "rb");
    if (stream == nullptr) {
        close(fd);
        return Refuse(problem, CalibrationFileProblem::ReadFailed);
    }
    return stream;
}

#endif

int ReadCalibrationFile(const char* path, std::string* content, CalibrationFileProblem* problem) {
    content->clear();
    FILE* stream = OpenCalibrationFile(path, problem);
    if (stream == nullptr)
        return 0;
    // Bounded even if the file grows after it was opened: one byte past the limit shows that.
    char chunk[4096];
    size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        content->append(chunk, count);
        if (content->size() > static_cast<size_t>(CALIBRATION_FILE_MAX_BYTES)) {
            std::fclose(stream);
            content->clear();
            *problem = CalibrationFileProblem::TooLarge;
            return 0;
        }
    }
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) {
        content->clear();
        *problem = CalibrationFileProblem::ReadFailed;
        return 0;
    }
    return 1;
}
