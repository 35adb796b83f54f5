/*
 * Translates between a scenario's readable information requests and the byte buffers the drivers
 * exchange. OidByName turns a name into its code, EncodeSetValue lays out the value of a set, and
 * DescribeValue and DescribeAnswer turn values and returned bytes back into text. A few codes have
 * layouts of their own; the rest pass as plain numbers or raw bytes. Integers are little-endian
 * throughout, and reads of an answer are checked against its size, so a short answer gives "?" or
 * zero instead of reading past the end.
 */
#include "lab/scenario/information_requests.h"

#include <cstdio>
#include <utility>

#include "core/private/private_oids.h"
#include "core/requests/oids.h"

namespace lab {
namespace {

// Every code the drivers know, under the name they use for it.
#define KNOWN(name) std::pair<std::string_view, std::uint32_t>(#name, core::name)
// The # operator takes the argument as spelled, without expanding it, so the text is the
// identifier itself even where the code is a macro. This form looks the code up unqualified, the
// one above it in core.
#define STANDARD(name) std::pair<std::string_view, std::uint32_t>(#name, name)
// A code can be requested by name once it has a row here; OidByName searches nothing else.
constexpr std::pair<std::string_view, std::uint32_t> kOids[] = {
    STANDARD(OID_GEN_SUPPORTED_LIST),
    STANDARD(OID_GEN_HARDWARE_STATUS),
    STANDARD(OID_GEN_MEDIA_SUPPORTED),
    STANDARD(OID_GEN_MEDIA_IN_USE),
    STANDARD(OID_GEN_MAXIMUM_LOOKAHEAD),
    STANDARD(OID_GEN_MAXIMUM_FRAME_SIZE),
    STANDARD(OID_GEN_LINK_SPEED),
    STANDARD(OID_GEN_TRANSMIT_BUFFER_SPACE),
    STANDARD(OID_GEN_RECEIVE_BUFFER_SPACE),
    STANDARD(OID_GEN_TRANSMIT_BLOCK_SIZE),
    STANDARD(OID_GEN_RECEIVE_BLOCK_SIZE),
    STANDARD(OID_GEN_VENDOR_ID),
    STANDARD(OID_GEN_VENDOR_DESCRIPTION),
    STANDARD(OID_GEN_CURRENT_PACKET_FILTER),
    STANDARD(OID_GEN_CURRENT_LOOKAHEAD),
    STANDARD(OID_GEN_DRIVER_VERSION),
    STANDARD(OID_GEN_MAXIMUM_TOTAL_SIZE),
    STANDARD(OID_GEN_PROTOCOL_OPTIONS),
    STANDARD(OID_GEN_MAC_OPTIONS),
    STANDARD(OID_GEN_MEDIA_CONNECT_STATUS),
    STANDARD(OID_GEN_MAXIMUM_SEND_PACKETS),
    STANDARD(OID_GEN_VENDOR_DRIVER_VERSION),
    STANDARD(OID_GEN_MACHINE_NAME),
    STANDARD(OID_GEN_PHYSICAL_MEDIUM),
    STANDARD(OID_GEN_XMIT_OK),
    STANDARD(OID_GEN_RCV_OK),
    STANDARD(OID_GEN_XMIT_ERROR),
    STANDARD(OID_GEN_RCV_ERROR),
    STANDARD(OID_GEN_RCV_NO_BUFFER),
    STANDARD(OID_GEN_DIRECTED_BYTES_XMIT),
    STANDARD(OID_GEN_BROADCAST_FRAMES_RCV),
    STANDARD(OID_GEN_RCV_CRC_ERROR),
    STANDARD(OID_802_3_PERMANENT_ADDRESS),
    STANDARD(OID_802_3_CURRENT_ADDRESS),
    STANDARD(OID_802_3_MULTICAST_LIST),
    STANDARD(OID_802_3_MAXIMUM_LIST_SIZE),
    STANDARD(OID_802_3_MAC_OPTIONS),
    STANDARD(OID_802_3_RCV_ERROR_ALIGNMENT),
    STANDARD(OID_802_3_XMIT_ONE_COLLISION),
    STANDARD(OID_802_3_XMIT_MORE_COLLISIONS),
    STANDARD(OID_PNP_CAPABILITIES),
    STANDARD(OID_PNP_SET_POWER),
    STANDARD(OID_PNP_QUERY_POWER),
    STANDARD(OID_802_11_BSSID),
    STANDARD(OID_802_11_SSID),
    STANDARD(OID_802_11_NETWORK_TYPE_IN_USE),
    STANDARD(OID_802_11_RSSI),
    STANDARD(OID_802_11_BSSID_LIST),
    STANDARD(OID_802_11_BSSID_LIST_SCAN),
    STANDARD(OID_802_11_INFRASTRUCTURE_MODE),
    STANDARD(OID_802_11_SUPPORTED_RATES),
    STANDARD(OID_802_11_CONFIGURATION),
    STANDARD(OID_802_11_ADD_WEP),
    STANDARD(OID_802_11_WEP_STATUS),
    STANDARD(OID_802_11_REMOVE_WEP),
    STANDARD(OID_802_11_DISASSOCIATE),
    STANDARD(OID_802_11_AUTHENTICATION_MODE),
    STANDARD(OID_802_11_RELOAD_DEFAULTS),
    STANDARD(OID_802_11_ADD_KEY),
    STANDARD(OID_802_11_REMOVE_KEY),
    STANDARD(OID_802_11_ASSOCIATION_INFORMATION),
    STANDARD(OID_802_11_TEST),
    STANDARD(OID_802_11_NETWORK_TYPES_SUPPORTED),
    STANDARD(OID_802_11_POWER_MODE),
    STANDARD(OID_802_11_STATISTICS),
    KNOWN(OID_AIR_CONFIG_RECORD),
    KNOWN(OID_AIR_PRODUCTION_DATA),
    KNOWN(OID_AIR_CHIP_COMMAND),
    KNOWN(OID_AIR_AUX_PORT_ON),
    KNOWN(OID_AIR_AUX_PORT_OFF),
    KNOWN(OID_AIR_AUX_MEMORY),
    KNOWN(OID_AIR_BLOCK_ACCESS),
    KNOWN(OID_AIR_UNBLOCK_ACCESS),
    KNOWN(OID_AIR_INTERFACE_VERSION),
    KNOWN(OID_AIR_AUX_MEMORY_WRITE),
    KNOWN(OID_AIR_FLASH_WRITE),
    KNOWN(OID_AIR_NETWORK_MODE),
    KNOWN(OID_AIR_CURRENT_BSSID),
    KNOWN(OID_AIR_LINK_STATE),
    KNOWN(OID_AIR_CHANNEL_FREQUENCIES),
    KNOWN(OID_AIR_CURRENT_RATE),
    KNOWN(OID_AIR_RATE),
    KNOWN(OID_AIR_STATUS_ZERO),
    KNOWN(OID_AIR_STATUS_EMPTY),
    KNOWN(OID_AIR_TALLIES),
    KNOWN(OID_AIR_REGISTERS),
    KNOWN(OID_AIR_MIB),
    KNOWN(OID_AIR_FIRMWARE_VERSION),
    KNOWN(OID_AIR_FIRMWARE_NAME),
    KNOWN(OID_AIR_RECONNECT),
    KNOWN(OID_AIR_ENCRYPTION),
    KNOWN(OID_AIR_RATE_MASK),
    KNOWN(OID_AIR_LINK_QUALITY),
    KNOWN(OID_AIR_SIGNAL_LEVEL),
    KNOWN(OID_AIR_GET_BUILD_DATE),
    KNOWN(OID_AIR_GET_RECORD),
    KNOWN(OID_AIR_SET_RECORD),
    KNOWN(OID_AIR_GET_PRODUCTION_DATA),
    KNOWN(OID_AIR_SET_PRODUCTION_DATA),
    KNOWN(OID_AIR_GET_MEMORY),
    KNOWN(OID_AIR_SET_MEMORY),
    KNOWN(OID_AIR_GET_MIB),
    KNOWN(OID_AIR_SET_MIB),
    KNOWN(OID_AIR_GET_NETWORK_MODE),
    KNOWN(OID_AIR_SET_NETWORK_MODE),
    KNOWN(OID_AIR_GET_ENCRYPTION),
    KNOWN(OID_AIR_SET_ENCRYPTION),
    KNOWN(OID_AIR_GET_RATE_MASK),
    KNOWN(OID_AIR_SET_RATE_MASK),
    KNOWN(OID_AIR_GET_CHANNEL_MASK),
    KNOWN(OID_AIR_GET_TALLIES),
    KNOWN(OID_AIR_GET_RADIO),
    KNOWN(OID_AIR_SET_RADIO),
    KNOWN(OID_AIR_GET_SERIAL_NUMBER),
    KNOWN(OID_AIR_GET_ENCRYPTED_RX),
    KNOWN(OID_AIR_GET_MONITOR_FLAGS),
    KNOWN(OID_AIR_SET_MONITOR_FLAGS),
    KNOWN(OID_AIR_GET_CHANNEL),
    KNOWN(OID_AIR_SET_CHANNEL),
    KNOWN(OID_AIR_GET_POWER_MODE),
    KNOWN(OID_AIR_SET_POWER_MODE),
    KNOWN(OID_AIR_GET_FLAG_ONE),
    KNOWN(OID_AIR_GET_FLAG_ZERO),
    KNOWN(OID_AIR_GET_FREQUENCY),
    KNOWN(OID_AIR_SET_FREQUENCY),
};
#undef KNOWN
#undef STANDARD

// The codes whose values or answers get a layout of their own below. ADD_WEP matters just for
// sets, the SSID for both directions, the others for answers.
constexpr std::uint32_t kOidSsid = OID_802_11_SSID;
constexpr std::uint32_t kOidAddWep = OID_802_11_ADD_WEP;
constexpr std::uint32_t kOidBssid = OID_802_11_BSSID;
constexpr std::uint32_t kOidBssidList = OID_802_11_BSSID_LIST;
constexpr std::uint32_t kOidCurrentAddress = OID_802_3_CURRENT_ADDRESS;
constexpr std::uint32_t kOidPermanentAddress = OID_802_3_PERMANENT_ADDRESS;

// Appends the low byte first: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int n = 0; n < 4; ++n) b.push_back(static_cast<std::uint8_t>(v >> (8 * n)));
}
// Gives 0 when fewer than four bytes remain at `at`, so a caller that must tell a short buffer
// from a real zero checks the size itself. The top byte is widened to unsigned before its shift,
// because a value of 0x80 or more would not fit a signed int.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 4 > b.size()) return 0;
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Takes bare digit pairs in either case, without prefix or separators: "0aFF" appends 0a ff. Empty
// text succeeds and adds nothing. On a bad digit the pairs already read stay in `out`, so the
// caller must drop it on failure.
bool Hex(std::string_view text, std::vector<std::uint8_t>& out) {
    if (text.size() % 2 != 0) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t n = 0; n < text.size(); n += 2) {
        const int high = digit(text[n]), low = digit(text[n + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

// Six bytes print as 17 characters, and the buffer has one more for the NUL.
std::string Mac(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 6 > b.size()) return "?";
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[at], b[at + 1], b[at + 2],
                  b[at + 3], b[at + 4], b[at + 5]);
    return text;
}

// Reads a 32-bit length followed by the characters. The length comes from the answer, so it is
// capped at 32 before the bounds check: a stated 40 is read as 32 and needs 36 bytes from `at`.
// With fewer than four bytes left, Get32 gives 0 and the same check returns "?".
std::string Ssid(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t length = Get32(b, at);
    if (length > 32) length = 32;
    if (at + 4 + length > b.size()) return "?";
    return "\"" +
           std::string(b.begin() + static_cast<long>(at + 4),
                       b.begin() + static_cast<long>(at + 4 + length)) +
           "\"";
}

}  // namespace

// The match is exact, including case; an unknown name gives nullopt.
std::optional<std::uint32_t> OidByName(std::string_view name) {
    for (const auto& [n, code] : kOids)
        if (n == name) return code;
    return std::nullopt;
}

// The form of the value decides first and the code second. Each failure is found before anything
// is written, so false leaves `buffer` empty with the reason in `error`. `key_index` counts only
// for a WEP key given as text.
bool EncodeSetValue(std::uint32_t oid, const RequestValue& value, std::uint32_t key_index,
                    std::vector<std::uint8_t>& buffer, std::string& error) {
    buffer.clear();
    // No value is a valid set with an empty buffer.
    if (std::holds_alternative<std::monostate>(value)) return true;
    // A number is encoded as four bytes whatever the code: 6 becomes 06 00 00 00.
    if (const auto* number = std::get_if<std::uint32_t>(&value)) {
        Put32(buffer, *number);
        return true;
    }
    const std::string& text = std::get<std::string>(value);
    // SSID text is taken as it stands, not as hexadecimal, so this must come before the Hex call.
    if (oid == kOidSsid) {
        if (text.size() > 32) {
            error = "an SSID has at most 32 characters";
            return false;
        }
        Put32(buffer, static_cast<std::uint32_t>(text.size()));
        buffer.insert(buffer.end(), text.begin(), text.end());
        // The structure has a fixed size, a 4-byte length and 32 bytes of name. "lab" gives 03 00
        // 00 00, its three letters and 29 zeros.
        buffer.resize(36, 0);
        return true;
    }
    std::vector<std::uint8_t> bytes;
    if (!Hex(text, bytes)) {
        error = "'value' must be hexadecimal bytes for this OID";
        return false;
    }
    if (oid == kOidAddWep) {
        if (bytes.size() != 5 && bytes.size() != 13) {
            error = "a WEP key has 5 or 13 bytes";
            return false;
        }
        // Three 32-bit fields precede the key: whole length, index and key length. A 5-byte key
        // gives 17, the index and 5; the shared append below then adds the key itself, making 17
        // bytes in all.
        Put32(buffer, static_cast<std::uint32_t>(12 + bytes.size()));
        Put32(buffer, key_index);
        Put32(buffer, static_cast<std::uint32_t>(bytes.size()));
    }
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    return true;
}

// Text is quoted to set it apart from a number, so "10" and 10 print differently. A request
// without a value gives an empty string.
std::string DescribeValue(const RequestValue& value) {
    if (const auto* number = std::get_if<std::uint32_t>(&value)) return std::to_string(*number);
    if (const auto* text = std::get_if<std::string>(&value)) return "\"" + *text + "\"";
    return "";
}

std::vector<std::string> DescribeAnswer(std::uint32_t oid,
                                        const std::vector<std::uint8_t>& answer) {
    std::vector<std::string> lines;
    if (oid == kOidBssidList) {
        // The count is the one the answer claims. The loop stops at the first entry not wholly
        // inside the buffer, so the heading can name more networks than are listed: a count of 3
        // in 212 bytes lists two, as 4 + 2 * 104 = 212.
        const std::uint32_t count = Get32(answer, 0);
        lines.push_back(std::to_string(count) + (count == 1 ? " network" : " networks"));
        for (std::uint32_t n = 0; n < count; ++n) {
            // Entries follow the 4-byte count at a fixed stride of 104 bytes. The SSID at offset
            // 12 takes 36 bytes with its length, which ends just where the privacy field at 48
            // begins.
            const std::size_t at = 4 + 104 * static_cast<std::size_t>(n);
            if (at + 104 > answer.size()) break;
            const std::uint32_t khz = Get32(answer, at + 72);
            // Channels 1 to 13 lie 5 MHz apart from a base of 2407 MHz: 2462000 gives 55000 / 5000
            // = 11. Channel 14 at 2484 MHz is off that grid and would come out as 15, so it is
            // picked out first.
            const std::uint32_t channel = khz == 2484000 ? 14 : (khz - 2407000) / 5000;
            // The signal level is converted to signed before printing, so 0xFFFFFFC4 shows as -60.
            lines.push_back(Ssid(answer, at + 12) + " " + Mac(answer, at + 4) + " channel " +
                            std::to_string(channel) +
                            (Get32(answer, at + 48) ? " privacy" : " open") + " rssi " +
                            std::to_string(static_cast<std::int32_t>(Get32(answer, at + 52))) +
                            (Get32(answer, at + 92) ? " infrastructure" : " ad hoc"));
        }
        return lines;
    }
    if (oid == kOidSsid) return {Ssid(answer, 0)};
    if (oid == kOidBssid || oid == kOidCurrentAddress || oid == kOidPermanentAddress)
        return {Mac(answer, 0)};
    // Past the codes handled above, size alone decides: exactly four bytes print as one signed
    // number, anything else as a dump.
    if (answer.size() == 4) return {std::to_string(static_cast<std::int32_t>(Get32(answer, 0)))};
    std::string hex;
    // Only the first 32 bytes are shown, but the size printed is the full one: 40 bytes give "40
    // bytes", 64 digits and "...".
    for (std::size_t n = 0; n < answer.size() && n < 32; ++n) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", answer[n]);
        hex += byte;
    }
    if (answer.size() > 32) hex += "...";
    return {std::to_string(answer.size()) + " bytes " + hex};
}

}  // namespace lab
