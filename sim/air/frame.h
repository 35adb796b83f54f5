// 802.11 MAC frames as the air carries them (no FCS): header, information elements, management
// bodies, and the LLC/SNAP and Ethernet forms of the data they bridge.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::air {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using MacAddress = std::array<std::uint8_t, 6>;

constexpr MacAddress kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline bool IsGroup(const MacAddress& a) {
    return (a[0] & 1) != 0;
}
std::string FormatMac(const MacAddress& a);
std::optional<MacAddress> ParseMac(std::string_view text);  // "02:00:00:00:00:01"
std::optional<Bytes> ParseHex(std::string_view text);       // "0102ab" (":" and " " ignored)

// Type/subtype byte (frame control byte 0).
enum FrameType : std::uint8_t {
    kAssocRequest = 0x00,
    kAssocResponse = 0x10,
    kReassocRequest = 0x20,
    kReassocResponse = 0x30,
    kProbeRequest = 0x40,
    kProbeResponse = 0x50,
    kBeacon = 0x80,
    kAtim = 0x90,
    kDisassoc = 0xA0,
    kAuth = 0xB0,
    kDeauth = 0xC0,
    kData = 0x08,
};
// Frame control byte 1.
constexpr std::uint8_t kToDs = 0x01;
constexpr std::uint8_t kFromDs = 0x02;
constexpr std::uint8_t kMoreFragments = 0x04;
constexpr std::uint8_t kRetry = 0x08;
constexpr std::uint8_t kProtected = 0x40;

constexpr std::uint16_t kCapEss = 0x0001;
constexpr std::uint16_t kCapIbss = 0x0002;
constexpr std::uint16_t kCapPrivacy = 0x0010;
constexpr std::uint16_t kCapShortPreamble = 0x0020;

enum ElementId : std::uint8_t {
    kEidSsid = 0,
    kEidRates = 1,
    kEidDsParams = 3,
    kEidTim = 5,
    kEidIbssParams = 6,
    kEidChallenge = 16,
    kEidExtRates = 50,
    kEidVendor = 0xDD,
};

constexpr std::size_t kHeaderSize = 24;
// The 802.11 default fragmentation threshold: no frame of a wired network reaches it.
constexpr std::uint16_t kNoFragmentation = 2346;
constexpr std::uint16_t kTimeUnitUs = 1024;

struct Header {
    std::uint8_t type = kData;
    std::uint8_t flags = 0;
    std::uint16_t duration = 0;
    MacAddress addr1{}, addr2{}, addr3{};
    std::uint16_t sequence = 0;  // sequence control: number << 4 | fragment
};

// The address at `offset` of raw frame bytes; all zero when the frame is too short for it.
MacAddress AddressAt(ByteView frame, std::size_t offset);
// Frames shorter than the 24-byte three-address header (control frames) give nothing.
std::optional<Header> ParseHeader(ByteView frame);
Bytes BuildFrame(const Header& header, ByteView body);
inline ByteView FrameBody(ByteView frame) {
    return frame.size() < kHeaderSize ? ByteView{} : frame.subspan(kHeaderSize);
}
inline bool IsData(std::uint8_t type) {
    return (type & 0x0C) == 0x08;
}
inline bool IsManagement(std::uint8_t type) {
    return (type & 0x0C) == 0x00;
}

struct Element {
    std::uint8_t id = 0;
    Bytes data;
};
using Elements = std::vector<Element>;

// Parses elements up to the first one that runs past the end.
Elements ParseElements(ByteView bytes);
const Element* FindElement(const Elements& elements, std::uint8_t id);
// The WPA element (vendor 00 50 F2, type 1), if present.
const Element* FindWpaElement(const Elements& elements);
void AppendElement(Bytes& out, std::uint8_t id, ByteView data);
void AppendElements(Bytes& out, const Elements& elements);
Element SsidElement(std::string_view ssid);

// Beacon and probe response bodies: timestamp, interval, capability, elements.
struct BeaconBody {
    std::uint64_t timestamp = 0;
    std::uint16_t interval_tu = 100;
    std::uint16_t capability = 0;
    Elements elements;
};
std::optional<BeaconBody> ParseBeaconBody(ByteView body);
Bytes BuildBeaconBody(const BeaconBody& beacon);

// Authentication body: algorithm, transaction sequence, status, then elements (the challenge).
struct AuthBody {
    std::uint16_t algorithm = 0;  // 0 open system, 1 shared key
    std::uint16_t transaction = 1;
    std::uint16_t status = 0;
    Elements elements;
};
std::optional<AuthBody> ParseAuthBody(ByteView body);
Bytes BuildAuthBody(const AuthBody& auth);

// Status and reason codes used by the access points.
enum : std::uint16_t {
    kStatusSuccess = 0,
    kStatusUnspecified = 1,
    kStatusUnsupportedCapability = 10,
    kStatusAlgorithmNotSupported = 13,
    kStatusSequenceError = 14,
    kStatusChallengeFailure = 15,
    kStatusRatesNotSupported = 18,
    kStatusInvalidElement = 40,
    kStatusInvalidGroupCipher = 41,
    kStatusInvalidPairwiseCipher = 42,
    kStatusInvalidAkmp = 43,
    kReasonNotAuthenticated = 6,
    kReasonNotAssociated = 7,
    kReasonLeaving = 8,
};

// An Ethernet II frame as the wired side and the hosts see it.
struct EthernetFrame {
    MacAddress dst{}, src{};
    std::uint16_t type = 0;
    Bytes payload;
};
std::optional<EthernetFrame> ParseEthernet(ByteView bytes);
Bytes BuildEthernet(const EthernetFrame& frame);

// LLC/SNAP: RFC 1042, or the bridge tunnel for the two types that need it.
Bytes SnapEncapsulate(std::uint16_t type, ByteView payload);
struct SnapPayload {
    std::uint16_t type = 0;
    Bytes payload;
};
std::optional<SnapPayload> SnapDecapsulate(ByteView msdu);

}  // namespace sim::air
