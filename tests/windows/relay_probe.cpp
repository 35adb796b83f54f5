// Sends I/O controls to devices by name, as airgate does on the NT road, and prints what came
// back, one line per request: the lab's relay driver answers them on Wine.
// Usage: relay_probe NAME,OID,LENGTH[,CODE] ...   (numbers in hex or decimal)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string request = argv[i];
        std::vector<std::string> parts;
        for (std::size_t start = 0;;) {
            const std::size_t comma = request.find(',', start);
            parts.push_back(request.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (parts.size() < 3 || parts.size() > 4) {
            std::fprintf(stderr, "bad request %s\n", argv[i]);
            return 2;
        }
        const DWORD oid = std::strtoul(parts[1].c_str(), nullptr, 0);
        const DWORD length = std::strtoul(parts[2].c_str(), nullptr, 0);
        const DWORD code = parts.size() == 4 ? std::strtoul(parts[3].c_str(), nullptr, 0)
                                             : 0x00170002;  // the global-statistics query
        const std::string path = "\\\\.\\" + parts[0];
        HANDLE device = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE) {
            std::printf("%s open error=%lu\n", parts[0].c_str(), GetLastError());
            status = 1;
            continue;
        }
        // Marked bytes show what the driver left alone.
        std::vector<unsigned char> out(length, 0xEE);
        DWORD returned = 0xFFFFFFFF;
        SetLastError(0);
        const BOOL ok =
            DeviceIoControl(device, code, const_cast<DWORD*>(&oid), sizeof oid,
                            length != 0 ? out.data() : nullptr, length, &returned, nullptr);
        std::string hex;
        char digits[3];
        for (DWORD b = 0; b < length; ++b) {
            std::snprintf(digits, sizeof digits, "%02X", out[b]);
            hex += digits;
        }
        std::printf("%s 0x%08lX ok=%d error=%lu returned=%lu buffer=%s\n", parts[0].c_str(), oid,
                    ok ? 1 : 0, ok ? 0UL : GetLastError(), returned, hex.c_str());
        CloseHandle(device);
    }
    std::fflush(stdout);
    return status;
}
