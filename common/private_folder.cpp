/*
 * Tests a folder's lstat result for kind, owner and permissions in turn, and returns a message for
 * the first test that fails, or an empty string when all pass.
 */
#include "common/private_folder.h"

#include <unistd.h>

#include <cstdio>

std::string PrivateFolderProblem(const char* what, const std::string& path,
                                 const struct stat& info) {
    const std::string named = std::string(what) + " " + path;
    // Tested first, as a link is no directory either and would get the vaguer message below.
    if (S_ISLNK(info.st_mode))
        return named + " is a symbolic link; remove the link and retry (the folder is then made "
                       "anew)";
    if (!S_ISDIR(info.st_mode))
        return named + " is not a folder; move it aside and retry";
    // Another user could plant a file there that we would trust, or read and replace ours.
    if (info.st_uid != geteuid())
        return named + " belongs to another user (uid " + std::to_string(info.st_uid) +
               "); move it aside (it may hold files planted there) and retry";
    // Any group or other bit refuses: 0750 & 077 leaves 050, while 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return named + " is open to other users (mode " + mode +
               "); check the files in it, then run 'chmod 700 " + path + "' and retry";
    }
    return std::string();
}
