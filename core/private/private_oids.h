// The private request codes the applets send (through the framework's statistics I/O control or
// the Win9x bridge) and the drivers answer. Top 16 bits: 0xFF01 engineering access, 0xFF02
// status, statistics and MIB access, 0xFF03 configuration get/set pairs and 802.11 mirrors.
// The one list both sides read: it depends on nothing, so the applets include it as the drivers
// do (`using enum core::PrivateOid;` brings the names into an applet's namespace).
#pragma once

#include <cstdint>

namespace core {

enum PrivateOid : std::uint32_t {
    OID_AIR_CONFIG_RECORD = 0xFF010181,
    OID_AIR_PRODUCTION_DATA = 0xFF010182,
    OID_AIR_CHIP_COMMAND = 0xFF010183,
    OID_AIR_AUX_PORT_ON = 0xFF010184,
    OID_AIR_AUX_PORT_OFF = 0xFF010185,
    OID_AIR_AUX_MEMORY = 0xFF010186,
    OID_AIR_BLOCK_ACCESS = 0xFF010187,
    OID_AIR_UNBLOCK_ACCESS = 0xFF010188,
    OID_AIR_INTERFACE_VERSION = 0xFF010189,
    OID_AIR_AUX_MEMORY_WRITE = 0xFF01018B,
    OID_AIR_FLASH_WRITE = 0xFF01018C,
    OID_AIR_NETWORK_MODE = 0xFF010194,
    OID_AIR_CURRENT_BSSID = 0xFF010195,
    OID_AIR_LINK_STATE = 0xFF010199,
    OID_AIR_CHANNEL_FREQUENCIES = 0xFF01019A,
    OID_AIR_CURRENT_RATE = 0xFF01019B,
    OID_AIR_RATE = 0xFF01019C,

    OID_AIR_STATUS_ZERO = 0xFF020101,
    OID_AIR_STATUS_EMPTY = 0xFF020102,
    OID_AIR_TALLIES = 0xFF02018D,
    OID_AIR_REGISTERS = 0xFF02018E,
    OID_AIR_MIB = 0xFF020191,
    OID_AIR_FIRMWARE_VERSION = 0xFF020196,
    OID_AIR_FIRMWARE_NAME = 0xFF020197,
    OID_AIR_RECONNECT = 0xFF020198,
    OID_AIR_ENCRYPTION = 0xFF02019C,
    OID_AIR_RATE_MASK = 0xFF02019D,
    OID_AIR_LINK_QUALITY = 0xFF02019E,
    OID_AIR_SIGNAL_LEVEL = 0xFF02019F,

    OID_AIR_GET_BUILD_DATE = 0xFF030000,
    OID_AIR_GET_RECORD = 0xFF030001,
    OID_AIR_SET_RECORD = 0xFF030002,
    OID_AIR_GET_PRODUCTION_DATA = 0xFF030003,
    OID_AIR_SET_PRODUCTION_DATA = 0xFF030004,
    OID_AIR_GET_MEMORY = 0xFF030005,
    OID_AIR_SET_MEMORY = 0xFF030006,
    OID_AIR_GET_MIB = 0xFF030007,
    OID_AIR_SET_MIB = 0xFF030008,
    OID_AIR_GET_NETWORK_MODE = 0xFF030009,
    OID_AIR_SET_NETWORK_MODE = 0xFF03000A,
    OID_AIR_GET_ENCRYPTION = 0xFF03000D,
    OID_AIR_SET_ENCRYPTION = 0xFF03000E,
    OID_AIR_GET_RATE_MASK = 0xFF03000F,
    OID_AIR_SET_RATE_MASK = 0xFF030010,
    OID_AIR_GET_CHANNEL_MASK = 0xFF030011,
    OID_AIR_GET_TALLIES = 0xFF030018,
    OID_AIR_GET_RADIO = 0xFF030020,
    OID_AIR_SET_RADIO = 0xFF030021,
    OID_AIR_GET_SERIAL_NUMBER = 0xFF030022,
    OID_AIR_GET_ENCRYPTED_RX = 0xFF030023,
    OID_AIR_GET_MONITOR_FLAGS = 0xFF030024,
    OID_AIR_SET_MONITOR_FLAGS = 0xFF030025,
    OID_AIR_GET_CHANNEL = 0xFF030026,
    OID_AIR_SET_CHANNEL = 0xFF030027,
    OID_AIR_GET_POWER_MODE = 0xFF030028,
    OID_AIR_SET_POWER_MODE = 0xFF030029,
    OID_AIR_GET_FLAG_ONE = 0xFF03002A,
    OID_AIR_GET_FLAG_ZERO = 0xFF03002B,
    OID_AIR_GET_FREQUENCY = 0xFF03002C,
    OID_AIR_SET_FREQUENCY = 0xFF03002D,

    // The private mirror of the 802.11 list-scan set (one of the mirrored set codes).
    OID_AIR_BSSID_LIST_SCAN = 0xFF03011A,
};

// A MIB item in a get or set buffer: u32 item id, u32 result (0 success, 1 failure), u32 data
// length, then the data.
inline constexpr std::uint32_t kMibHeaderBytes = 12;
// The tallies answer: 44 little-endian u32 counters.
inline constexpr std::uint32_t kTalliesAnswerBytes = 176;

}  // namespace core
