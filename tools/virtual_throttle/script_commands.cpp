// The scripted command interface of the virtual throttle.

#include "tools/virtual_throttle/script_commands.h"

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

// Shown with its line breaks by --help and as a single line by the help command. Nothing ties it
// to the branches of RunScriptCommand, so a new command has to be added in both places.
const char* const SCRIPT_COMMANDS_HELP =
    "  axes SX SY T RT LT   set the five axes (0..65535, decimal or 0x hex), send one report\n"
    "  axes                 show the axes\n"
    "  burst N              send N axis reports at once\n"
    "  rate N               send N axis reports per second (0 = off)\n"
    "  unplug | plug | replug\n"
    "  mode normal|silent|wrong-id|short|twice|lagging|foreign\n"
    "                       how read requests are answered (short: every report 1 byte short;\n"
    "                       twice: each answer twice; lagging: the previous request's answer;\n"
    "                       foreign: the next offset's answer before each answer)\n"
    "  delay-answers MS     hold each read answer back MS milliseconds (0 = at once)\n"
    "  hold-answers | release-answers\n"
    "                       keep every read answer back until released\n"
    "  delay-commit MS      store each write request MS milliseconds late (0 = at once)\n"
    "  dump                 show the 63 parameter memory bytes in hex\n"
    "  load FILE | save FILE\n"
    "                       read or write the memory file (63 hex bytes, # comments)\n"
    "  received             how many messages hosts have sent, and the latest in hex\n"
    "  status | path | help | quit\n";

namespace {

struct ModeName {
    VirtualThrottleMode mode;
    const char* name;
};
// Read in both directions: by the mode command from name to mode, and by RunStatus, through
// ModeToName, from mode to name. A mode left out here could not be chosen, and status would show
// it as normal. The help text and the mode command's error message list the names separately.
constexpr ModeName MODE_NAMES[] = {
    {VirtualThrottleMode::Normal, "normal"},    {VirtualThrottleMode::Silent, "silent"},
    {VirtualThrottleMode::WrongId, "wrong-id"}, {VirtualThrottleMode::Short, "short"},
    {VirtualThrottleMode::Twice, "twice"},      {VirtualThrottleMode::Lagging, "lagging"},
    {VirtualThrottleMode::Foreign, "foreign"},
};

const char* ModeToName(VirtualThrottleMode mode) {
    for (const ModeName& entry : MODE_NAMES) {
        if (entry.mode == mode)
            return entry.name;
    }
    return "normal";
}

// Puts the space before every byte but the first, so the text has none at either end: 3F and 0
// give "3F 00". A cell needs four characters at most: space, two digits and the terminating zero.
std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string text;
    char cell[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        text += cell;
    }
    return text;
}

std::string Error(const std::string& text) {
    return "error: " + text;
}

// Without arguments it reports the axes in the order SX SY T RT LT, the same order in which it
// takes them.
std::string RunAxes(VirtualThrottle* device, const std::vector<std::string>& args) {
    if (args.empty()) {
        VirtualAxes a = VirtualThrottleGetAxes(device);
        return "ok " + std::to_string(a.sx) + " " + std::to_string(a.sy) + " " +
               std::to_string(a.t) + " " + std::to_string(a.rt) + " " + std::to_string(a.lt);
    }
    long values[5];
    if (args.size() != 5)
        return Error("axes takes five values: SX SY T RT LT");
    // All five values are checked before the device is touched, so one bad value leaves every axis
    // as it was.
    for (size_t i = 0; i < 5; ++i) {
        if (!ParseNumber(args[i], 0, 0xFFFF, values[i]))
            return Error("\"" + args[i] + "\" is not an axis value 0..65535");
    }
    VirtualAxes axes;
    axes.sx = static_cast<uint16_t>(values[0]);
    axes.sy = static_cast<uint16_t>(values[1]);
    axes.t = static_cast<uint16_t>(values[2]);
    axes.rt = static_cast<uint16_t>(values[3]);
    axes.lt = static_cast<uint16_t>(values[4]);
    VirtualThrottleSetAxes(device, axes);
    return "ok";
}

// Gives one line of fixed word order that a script can split at the spaces, such as "ok plugged
// connections 1 mode normal rate 0".
std::string RunStatus(VirtualThrottle* device) {
    return std::string("ok ") + (VirtualThrottleIsPlugged(device) ? "plugged" : "unplugged") +
           " connections " + std::to_string(VirtualThrottleConnectionCount(device)) + " mode " +
           ModeToName(VirtualThrottleGetMode(device)) + " rate " +
           std::to_string(VirtualThrottleGetRate(device));
}

std::string RunReceived(VirtualThrottle* device) {
    // Fetched once, so the count and the latest message in the reply belong together. With nothing
    // received the reply is just "ok 0".
    std::vector<ReceivedReport> received = VirtualThrottleReceived(device);
    std::string reply = "ok " + std::to_string(received.size());
    if (!received.empty())
        reply += " " + HexBytes(received.back().bytes.data(), received.back().bytes.size());
    return reply;
}

// The rest of the line after the command word, for file names with spaces.
std::string RestOfLine(const std::string& line, const std::string& command) {
    // Only white space can stand before the command word, so the first match is the command itself
    // even when the file name contains the same word.
    size_t start = line.find(command) + command.size();
    size_t first = line.find_first_not_of(" \t", start);
    // Also drops the carriage return of a CRLF line: "load my file.txt\r" gives "my file.txt".
    size_t last = line.find_last_not_of(" \t\r");
    // No name was given. For "load \r" the first search stops at the carriage return in position 5
    // and the last at the d in position 3, hence the second test.
    if (first == std::string::npos || last < first)
        return "";
    return line.substr(first, last - first + 1);
}

} // namespace

// Accepts the text only if all of it is a number from low to high, both included, and writes value
// only then. Base 0 lets the prefix choose the notation: "0x10" is 16, "10" is ten, and a leading
// zero means octal, so "010" is 8. A number too large for long comes back from strtol as the
// largest long, which the range test refuses as long as high is smaller.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    // Without this test strtol would stop at the terminating zero at once and empty text would
    // pass as 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// Runs one line and leaves its answer in reply, beginning with "ok" or "error: ". An empty reply
// means that there is nothing to print, as for blank lines and comments. Quit is returned for quit
// and exit alone; errors let the script go on. Commands without arguments ignore any words after
// them.
ScriptStep RunScriptCommand(VirtualThrottle* device, const std::string& line, std::string& reply) {
    std::istringstream words(line);
    std::string command;
    std::vector<std::string> args;
    words >> command;
    for (std::string word; words >> word;)
        args.push_back(word);
    // The caller may pass a string that still holds an earlier answer, and the early return below
    // must leave it empty.
    reply.clear();
    if (command.empty() || command[0] == '#')
        return ScriptStep::Continue;

    long number = 0;
    std::string error;
    if (command == "axes") {
        reply = RunAxes(device, args);
    } else if (command == "burst") {
        // The count is tested first, so args[0] is read only when it exists. The other commands
        // that take one number use the same pattern.
        if (args.size() != 1 || !ParseNumber(args[0], 0, 1000000, number))
            reply = Error("burst takes a count 0..1000000");
        else {
            VirtualThrottleSendBurst(device, static_cast<int>(number));
            reply = "ok";
        }
    } else if (command == "rate") {
        if (args.size() != 1 || !ParseNumber(args[0], 0, VIRTUAL_THROTTLE_MAX_RATE, number))
            reply = Error("rate takes reports per second 0.." +
                          std::to_string(VIRTUAL_THROTTLE_MAX_RATE));
        else {
            VirtualThrottleSetRate(device, static_cast<int>(number));
            reply = "ok";
        }
    } else if (command == "unplug") {
        VirtualThrottleUnplug(device);
        reply = "ok";
    } else if (command == "plug" || command == "replug") {
        // Both calls report failure the same way: 0 as the result and the reason in error, which
        // becomes the reply.
        int plugged = command == "plug" ? VirtualThrottlePlug(device, &error)
                                        : VirtualThrottleReplug(device, &error);
        reply = plugged ? "ok" : Error(error);
    } else if (command == "mode") {
        // The error is the starting answer and gives way to "ok" only on a match, so a missing,
        // extra or unknown word leaves the mode alone.
        reply = Error("mode takes normal, silent, wrong-id, short, twice, lagging or foreign");
        for (const ModeName& entry : MODE_NAMES) {
            if (args.size() == 1 && args[0] == entry.name) {
                VirtualThrottleSetMode(device, entry.mode);
                reply = "ok";
            }
        }
    } else if (command == "delay-answers") {
        if (args.size() != 1 ||
            !ParseNumber(args[0], 0, VIRTUAL_THROTTLE_MAX_ANSWER_DELAY_MS, number))
            reply = Error("delay-answers takes milliseconds 0.." +
                          std::to_string(VIRTUAL_THROTTLE_MAX_ANSWER_DELAY_MS));
        else {
            VirtualThrottleSetAnswerDelay(device, static_cast<int>(number));
            reply = "ok";
        }
    } else if (command == "hold-answers" || command == "release-answers") {
        // One call serves both commands: true holds the answers back, false releases them.
        VirtualThrottleHoldAnswers(device, command == "hold-answers");
        reply = "ok";
    } else if (command == "delay-commit") {
        if (args.size() != 1 ||
            !ParseNumber(args[0], 0, VIRTUAL_THROTTLE_MAX_COMMIT_DELAY_MS, number))
            reply = Error("delay-commit takes milliseconds 0.." +
                          std::to_string(VIRTUAL_THROTTLE_MAX_COMMIT_DELAY_MS));
        else {
            VirtualThrottleSetCommitDelay(device, static_cast<int>(number));
            reply = "ok";
        }
    } else if (command == "dump") {
        ParameterMemory memory = VirtualThrottleGetMemory(device);
        reply = "ok " + HexBytes(memory.data(), memory.size());
    } else if (command == "load" || command == "save") {
        std::string path = RestOfLine(line, command);
        if (path.empty())
            reply = Error(command + " takes a file name");
        else if (command == "load")
            reply = VirtualThrottleLoadMemory(device, path, &error) ? "ok" : Error(error);
        else
            reply = VirtualThrottleSaveMemory(device, path, &error) ? "ok" : Error(error);
    } else if (command == "received") {
        reply = RunReceived(device);
    } else if (command == "status") {
        reply = RunStatus(device);
    } else if (command == "path") {
        reply = "ok " + VirtualThrottleSocketPath(device);
    } else if (command == "help") {
        // Works on a copy and turns line breaks into semicolons, because a script reads one line
        // per answer and would take further lines for the answers to its next commands.
        std::string help = SCRIPT_COMMANDS_HELP;
        for (char& c : help) {
            if (c == '\n')
                c = ';';
        }
        reply = "ok commands:" + help;
    } else if (command == "quit" || command == "exit") {
        reply = "ok";
        return ScriptStep::Quit;
    } else {
        reply = Error("unknown command \"" + command + "\"; try help");
    }
    return ScriptStep::Continue;
}

// Handles one command at a time until quit or the end of the input, and leaves the device for the
// caller to destroy. Blank lines and comments get no answer, so a program driving this must not
// wait for one after them.
void RunScript(VirtualThrottle* device, std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        std::string reply;
        ScriptStep step = RunScriptCommand(device, line, reply);
        if (!reply.empty())
            out << reply << std::endl; // flushed: a script waits for each answer
        // Tested after the reply is written, so quit is still answered with "ok".
        if (step == ScriptStep::Quit)
            return;
    }
}
