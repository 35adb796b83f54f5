/*
 * Turns the command line into an Options record and holds the help text. ParseOptions walks the
 * arguments once, then checks the combinations and sorts out the positional arguments after the
 * loop, so options may stand before or after the scenario. The first error ends the parse with a
 * message, and no file is opened here.
 */
#include "lab/lab_options.h"

#include <cstdlib>

namespace lab {

// The text repeats facts that live elsewhere, such as the option names in ParseOptions and the
// default namespace name in Options, so they have to be changed together.
const char* Usage() {
    return "usage: airlab [SCENARIO] [--capture FILE] [--seconds N] [--screenshots DIR]\n"
           "              [--registry FILE] [--save-registry FILE] [--tap [--tap-name NAME]]\n"
           "              [--serve DIR]\n"
           "       airlab metafile FILE\n"
           "\n"
           "Runs the virtual lab: simulated adapters with their drivers on the framework host,\n"
           "on the air with access points, peers and a wired host, and prints a timeline.\n"
           "Exits 1 when a driver broke a rule of its host or of the hardware during the run\n"
           "(each fault is on the timeline, and a summary on standard error), 2 on bad input.\n"
           "\n"
           "  SCENARIO        a scenario file (.toml) or a built-in scenario name; default: "
           "\"default\"\n"
           "  --capture FILE  write every frame on the air to FILE (pcap, 802.11 with radiotap)\n"
           "  --seconds N     run for N seconds of virtual time; default: the scenario's own\n"
           "                  length ('seconds = N'), or 10 s\n"
           "  --screenshots DIR  pictures (PNG) of the open windows and the tray at every\n"
           "                  scripted step and whenever the tray icon changes\n"
           "  --registry FILE apply a .reg file to the lab machine's registry before the run\n"
           "  --save-registry FILE  write the machine's HKEY_LOCAL_MACHINE as a .reg file after "
           "it\n"
           "  --tap           run in real time until interrupted (or for --seconds), the first\n"
           "                  adapter a TAP interface in network namespace NAME-sta and the "
           "access\n"
           "                  points' wired side one in NAME-wired (needs root and /dev/net/tun)\n"
           "  --tap-name NAME names of the namespaces --tap makes; default: \"velor\"\n"
           "  --serve DIR     run in real time until interrupted (or for --seconds) and answer\n"
           "                  the I/O controls the lab's relay driver on Wine forwards, through\n"
           "                  two FIFOs in DIR (made by the lab; it must not exist yet)\n"
           "  --help          this text\n"
           "  metafile FILE   write the built-in firmware metafile to FILE\n";
}

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves the loop's own index forward, so the value is not read again as an argument. It
        // takes the next argument whatever it looks like: "--capture --tap" names a file "--tap"
        // and does not turn tap mode on.
        auto value = [&](const char* flag) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = std::string(flag) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        // Parsing goes on after this, so a bad option later on the line still gives an error
        // instead of the help.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--capture") {
            auto v = value("--capture");
            if (!v) return std::nullopt;
            o.capture_path = *v;
        } else if (arg == "--screenshots" || arg == "--registry" || arg == "--save-registry") {
            // The three options differ only in the member they fill: the nested conditional below
            // picks that member itself, and the assignment goes through it. When an option is
            // repeated, the last value stands.
            auto v = value(arg.c_str());
            if (!v) return std::nullopt;
            (arg == "--screenshots" ? o.screenshots
             : arg == "--registry"  ? o.registry_in
                                    : o.registry_out) = *v;
        } else if (arg == "--serve") {
            auto v = value("--serve");
            if (!v) return std::nullopt;
            // An empty folder name is refused because an empty `serve` is how Options says that
            // the mode is off; it would silently be ignored.
            if (v->empty()) {
                error = "--serve needs a folder";
                return std::nullopt;
            }
            o.serve = *v;
        } else if (arg == "--tap") {
            o.tap = true;
        } else if (arg == "--tap-name") {
            auto v = value("--tap-name");
            if (!v) return std::nullopt;
            o.tap_name = *v;
            // Giving a name turns tap mode on by itself, without a separate --tap.
            o.tap = true;
        } else if (arg == "--seconds") {
            auto v = value("--seconds");
            if (!v) return std::nullopt;
            char* end = nullptr;
            o.seconds = std::strtod(v->c_str(), &end);
            // The whole value has to be a number: "5s" stops at the "s" and is refused, as is an
            // empty value. The range is written as a negated test so that "nan", for which both
            // comparisons are false, fails as well; "inf" fails the upper limit.
            if (end == v->c_str() || *end != '\0' || !(o.seconds > 0 && o.seconds <= 86400)) {
                error = "--seconds needs a positive number of seconds (at most 86400)";
                return std::nullopt;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            // A lone "-" ends up here too, while an empty argument counts as positional.
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (o.tap && !o.serve.empty()) {
        // Both pace the machine themselves; one run does one of them.
        error = "--tap and --serve cannot be combined";
        return std::nullopt;
    }
    // The sub-command is recognized only as the first positional argument, and options may precede
    // it: "--seconds 5 metafile out.bin" still selects it. A scenario file called "metafile"
    // therefore needs a path such as "./metafile".
    if (!positional.empty() && positional[0] == "metafile") {
        o.command = "metafile";
        o.command_args.assign(positional.begin() + 1, positional.end());
        if (o.command_args.size() != 1) {
            error = "metafile needs exactly one FILE";
            return std::nullopt;
        }
        return o;
    }
    if (positional.size() > 1) {
        error = "only one scenario can run at a time";
        return std::nullopt;
    }
    if (!positional.empty()) o.scenario = positional[0];
    return o;
}

}  // namespace lab
