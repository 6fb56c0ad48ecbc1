// talvek-virtual-throttle: stands in for the throttle so the calibration tool can run without
// hardware. Scripted from standard input, or a small window for people.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

#include "common/standard_streams.h"
#include "tools/virtual_throttle/script_commands.h"
#include "tools/virtual_throttle/virtual_throttle.h"

#ifdef TALVEK_VIRTUAL_THROTTLE_UI
#include "tools/virtual_throttle/throttle_window.h"
#endif

namespace {

// What the arguments asked for. The options member goes to VirtualThrottleCreate as a whole, while
// main acts on the other fields itself; an empty memory_file means that no file is loaded.
struct CommandLine {
    VirtualThrottleOptions options;
    std::string memory_file;
    int rate = 0;
    bool script = false;
    bool window = false;
    bool help = false;
};

// The command list is the same text that the script's help command uses, so the two cannot drift
// apart.
void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "Usage: talvek-virtual-throttle [options]\n"
                 "Stands in for the Corvix Ostrel throttle as a virtual HID device.\n\n"
                 "Options:\n"
                 "  --name NAME           socket name (default corvix-ostrel)\n"
                 "  --dir DIR             socket directory (default: the virtual-HID directory)\n"
                 "  --input-length N      input report length, ID byte included (default 64)\n"
                 "  --output-length N     output report length, ID byte included (default 64)\n"
                 "  --memory FILE         parameter memory to start with (63 hex bytes)\n"
                 "  --rate N              axis reports per second while plugged (default 0)\n"
                 "  --vid N, --pid N      USB vendor and product ID (default the throttle's)\n"
                 "  --no-report-ids       a descriptor that numbers no reports: a device with\n"
                 "                        the throttle's IDs that is no throttle to calibrate\n"
                 "  --script, --headless  read commands from standard input (also when it is\n"
                 "                        not a terminal); prints \"ready PATH\" once listening\n"
                 "  --window              open the window even when standard input is not a\n"
                 "                        terminal\n"
                 "  --help\n\n"
                 "Commands:\n%s",
                 SCRIPT_COMMANDS_HELP);
}

// Returns 1 when every argument was accepted, or 0 after printing the reason to standard error;
// cmd may then be partly filled and must not be used. Flags without a value are handled first and
// skip the rest of the loop. A repeated option overwrites the earlier one, and --help does not end
// the parsing, so a bad argument after it still fails.
int ParseCommandLine(int argc, char** argv, CommandLine& cmd) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--script" || arg == "--headless") {
            cmd.script = true;
            continue;
        }
        if (arg == "--window") {
            cmd.window = true;
            continue;
        }
        if (arg == "--no-report-ids") {
            cmd.options.numbered_reports = false;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            cmd.help = true;
            continue;
        }
        // Whatever gets here is taken to need a value, before its name is looked up. A mistyped
        // flag at the end of the line therefore lands here too, which is why the message names
        // both causes.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "Unknown option or missing value: %s. See --help.\n", argv[i]);
            return 0;
        }
        // The next word is the value whatever it looks like. From here on i points at the value,
        // so the option's own name is argv[i - 1].
        const char* value = argv[++i];
        long number = 0;
        bool ok = true;
        if (arg == "--name") {
            cmd.options.name = value;
        } else if (arg == "--dir") {
            cmd.options.directory = value;
        } else if (arg == "--memory") {
            cmd.memory_file = value;
        } else if (arg == "--input-length" || arg == "--output-length") {
            // When ParseNumber refuses the value, number stays 0 and that 0 is still stored here.
            // It has no effect, since the ok test after the chain ends the parsing and main then
            // drops cmd.
            ok = ParseNumber(value, VIRTUAL_THROTTLE_MIN_REPORT_LENGTH,
                             VIRTUAL_THROTTLE_MAX_REPORT_LENGTH, number);
            (arg == "--input-length" ? cmd.options.input_report_length
                                     : cmd.options.output_report_length) = static_cast<int>(number);
        } else if (arg == "--rate") {
            ok = ParseNumber(value, 0, VIRTUAL_THROTTLE_MAX_RATE, number);
            cmd.rate = static_cast<int>(number);
        } else if (arg == "--vid" || arg == "--pid") {
            ok = ParseNumber(value, 0, 0xFFFF, number);
            (arg == "--vid" ? cmd.options.vendor_id : cmd.options.product_id) =
                static_cast<uint16_t>(number);
        } else {
            std::fprintf(stderr, "Unknown option %s. See --help.\n", argv[i - 1]);
            return 0;
        }
        if (!ok) {
            std::fprintf(stderr, "The value \"%s\" of %s is out of range. See --help.\n", value,
                         arg.c_str());
            return 0;
        }
    }
    return 1;
}

} // namespace

// Exit status is 2 for a command line that cannot be used, 1 when start-up fails, and 0 after
// --help or a finished script; the window supplies its own status. Once the device exists, each
// way out has to pass through VirtualThrottleDestroy.
int main(int argc, char** argv) {
    // Before the socket is made: a closed standard output must not become the socket, nor
    // a host's connection, and receive the script's replies.
    if (!OpenClosedStandardDescriptors())
        return 1;
    CommandLine cmd;
    if (!ParseCommandLine(argc, argv, cmd))
        return 2;
    if (cmd.help) {
        PrintUsage(stdout);
        return 0;
    }
#ifndef TALVEK_VIRTUAL_THROTTLE_UI
    if (cmd.window) {
        std::fprintf(stderr, "This build has no window; use --script.\n");
        return 2;
    }
#endif
#ifdef TALVEK_VIRTUAL_THROTTLE_UI
    // --script wins when both flags are given. With neither, standard input decides: commands
    // piped in run as a script, while a start from a terminal opens the window.
    bool script = cmd.script || (!cmd.window && !isatty(STDIN_FILENO));
#else
    bool script = true;
#endif

    // Plugged only once the memory file has been read, so no host ever sees other contents.
    cmd.options.start_plugged = false;
    std::string error;
    VirtualThrottle* device = VirtualThrottleCreate(cmd.options, &error);
    if (!device) {
        std::fprintf(stderr, "Cannot start the virtual throttle: %s\n", error.c_str());
        return 1;
    }
    // Skipped when no --memory was given, which leaves the device with the contents it was created
    // with.
    if (!cmd.memory_file.empty() && !VirtualThrottleLoadMemory(device, cmd.memory_file, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        VirtualThrottleDestroy(device);
        return 1;
    }
    VirtualThrottleSetRate(device, cmd.rate);
    if (!VirtualThrottlePlug(device, &error)) {
        std::fprintf(stderr, "Cannot plug in the virtual throttle: %s\n", error.c_str());
        VirtualThrottleDestroy(device);
        return 1;
    }

    int status = 0;
    if (script) {
        // Printed only after plugging in has succeeded, so a program that waits for this line can
        // connect to the path at once. The flush matters because output to a pipe is buffered and
        // the reader would otherwise keep waiting.
        std::cout << "ready " << VirtualThrottleSocketPath(device) << std::endl;
        // Returns at quit or at the end of the input. Commands that answered with an error do not
        // change the status, so a caller has to read the replies to learn of them.
        RunScript(device, std::cin, std::cout);
    }
#ifdef TALVEK_VIRTUAL_THROTTLE_UI
    else {
        status = RunThrottleWindow(argc, argv, device);
    }
#endif
    VirtualThrottleDestroy(device);
    return status;
}
