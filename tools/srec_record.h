// One Motorola S-record as text: type, byte count, 4-byte big-endian address, data, checksum, then
// the line end of the firmware files the driver reads. The metafile generator and the firmware
// tests write their records with it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace srec {

inline std::string Record(int type, std::uint32_t address, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(data.size() + 5)};
    for (int s = 24; s >= 0; s -= 8) body.push_back(static_cast<std::uint8_t>(address >> s));
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : body) sum += b;
    body.push_back(static_cast<std::uint8_t>(0xFF - (sum & 0xFF)));
    std::string text = "S" + std::to_string(type);
    char hex[3];
    for (auto b : body) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text + "\r\n";
}

}  // namespace srec
