// Runs tshark on a capture for the tests that let Wireshark judge what the air wrote.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace airtest {

inline bool HaveTshark() {
    return access("/usr/bin/tshark", X_OK) == 0;
}

// Output of `tshark -r file <args>` (stderr dropped).
inline std::string Tshark(const std::string& file, const std::string& args) {
    const std::string command = "/usr/bin/tshark -n -r '" + file + "' " + args + " 2>/dev/null";
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline std::string Hex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid()) + ".pcap";
}

}  // namespace airtest
