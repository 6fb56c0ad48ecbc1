// talvek-cli list: the attached throttles, or with --all every game controller.

#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_session.h"

int CommandList(const CliOptions& options, FILE* out, FILE* err) {
    std::vector<GameController> controllers;
    if (!ListGameControllers(controllers)) {
        PrintCliError(err, NO_CONTROLLER_LIST_MESSAGE);
        return CLI_EXIT_FAILURE;
    }
    // Resolved once, before the loop. Empty means no path filter.
    const std::string wanted = options.devicePath.empty() ? "" : CanonicalPath(options.devicePath);
    int listed = 0;
    for (const GameController& controller : controllers) {
        if (!options.all && !controller.isThrottle)
            continue;
        // Applies together with the test above: --device with --all can match any controller,
        // without it only a throttle.
        if (!wanted.empty() && controller.path != options.devicePath &&
            CanonicalPath(controller.path) != wanted)
            continue;
        // Stays as question marks when the IDs are not known. Each ID is padded to four hex
        // digits, so 0x5 prints as 0005.
        char ids[16] = "????:????";
        if (controller.hasVidPid)
            snprintf(ids, sizeof ids, "%.4x:%.4x", controller.vendorId, controller.productId);
        fprintf(out, "%s  %s  %s\n", PrintableText(controller.path).c_str(), ids,
                PrintableText(controller.name).c_str());
        ++listed;
    }
    // Unlike an empty backup list, an empty result here is a failure, so a script can test the
    // exit status for an attached throttle.
    if (listed > 0)
        return CLI_EXIT_SUCCESS;
    // The path is checked first, since with --device other controllers may be attached that the
    // filter skipped.
    if (!wanted.empty())
        PrintCliError(err, "no " + std::string(options.all ? "game controller" : "throttle") +
                               " at " + PrintableText(options.devicePath) +
                               "; run 'talvek-cli list --all' to see what is attached");
    else if (options.all)
        PrintCliError(err, "no game controller found; plug the throttle in and retry");
    else
        PrintCliError(err, NO_THROTTLE_MESSAGE);
    return CLI_EXIT_FAILURE;
}
