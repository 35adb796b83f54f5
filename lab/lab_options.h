// Command line of airlab.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lab {

struct Options {
    std::string
        scenario;  // a name of a built-in scenario or a path to a scenario file; empty = default
    std::string capture_path;  // --capture FILE: every frame on the air as pcap
    double seconds = -1;       // --seconds N: how long to run; negative = the scenario's own length
    bool help = false;
    // --screenshots DIR: pictures of the open windows and the tray at every scripted step and
    // whenever the tray icon changes.
    std::string screenshots;
    // --registry FILE: a .reg file applied to the lab machine's registry before the run;
    // --save-registry FILE: the machine's HKEY_LOCAL_MACHINE written as a .reg file after it.
    std::string registry_in;
    std::string registry_out;
    // --tap: real time, with Linux network stacks on the station's and the wired side, in
    // namespaces called tap_name-sta and tap_name-wired (--tap-name NAME).
    bool tap = false;
    std::string tap_name = "velor";
    // --serve DIR: real time, answering the relay driver on Wine through FIFOs in DIR.
    std::string serve;
    std::string command;  // a sub-command instead of a run (for example "metafile")
    std::vector<std::string> command_args;
};

// Parses argv; on a usage error returns nothing and fills `error`.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);
const char* Usage();

}  // namespace lab
