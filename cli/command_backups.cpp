// talvek-cli backups: the saved backups, newest first.

#include <vector>

#include "common/backup_store.h"
#include "cli/cli_commands.h"
#include "common/printable_text.h"

int CommandBackups(const CliOptions&, FILE* out, FILE* err) {
    const std::string directory = BackupDirectoryPath();
    if (directory.empty()) {
        PrintCliError(err, NoBackupFolderMessage());
        return CLI_EXIT_FAILURE;
    }
    std::vector<BackupEntry> entries;
    std::string error;
    if (!ListBackups(directory, &entries, &error)) {
        PrintCliError(err, error);
        return CLI_EXIT_FAILURE;
    }
    // Having no backups is a normal answer, so it goes to `out` with a success status.
    if (entries.empty()) {
        fprintf(out, "No backups in %s.\n", PrintableText(directory).c_str());
        return CLI_EXIT_SUCCESS;
    }
    // Prints in the order ListBackups delivered; nothing is sorted here.
    for (const BackupEntry& entry : entries) {
        // The pieces are cut by position, skipping the T at 8 and the Z at 15. A string shorter
        // than 13 characters would make the last substr throw.
        const std::string& t = entry.timestamp; // YYYYMMDDTHHMMSSZ
        fprintf(out, "%s-%s-%s %s:%s:%s UTC  serial %.8X  %s\n", t.substr(0, 4).c_str(),
                t.substr(4, 2).c_str(), t.substr(6, 2).c_str(), t.substr(9, 2).c_str(),
                t.substr(11, 2).c_str(), t.substr(13, 2).c_str(), entry.serialNum,
                PrintableText(entry.path).c_str());
    }
    return CLI_EXIT_SUCCESS;
}
