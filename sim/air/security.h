// Protection of data frames between the air's own stations: none, WEP (40 or 104-bit keys, key
// index, exclude-unencrypted) or TKIP with Michael (pairwise and group keys, replay counters).
// Uses only sim/crypto, never driver code.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "sim/air/frame.h"
#include "sim/crypto/michael.h"
#include "sim/crypto/tkip.h"

namespace sim::air {

enum class Cipher : std::uint8_t { kNone, kWep, kTkip };

// Which Michael key of a 32-byte TKIP key a station transmits with: an access point (the
// authenticator) bytes 16..23, an associated station bytes 24..31, an ad hoc peer 16..23 both ways.
enum class KeyRole : std::uint8_t { kAuthenticator, kSupplicant, kPeer };

struct SecurityConfig {
    Cipher cipher = Cipher::kNone;
    std::array<Bytes, 4> wep_keys;  // 5 or 13 bytes each; empty = no key
    std::uint8_t wep_tx_key = 0;
    bool exclude_unencrypted = false;
    Bytes pairwise_key;  // TKIP: 32 bytes (temporal key, then the two Michael keys)
    Bytes group_key;     // TKIP: 32 bytes
    std::uint8_t group_key_id = 1;
    std::uint32_t wep_iv_seed = 1;
    // TKIP pairwise keys per station, installed by a handshake (`SetStationKey`) in place of
    // `pairwise_key`; a station without one is sent to in the clear.
    bool station_keys = false;
};

enum class RxStatus : std::uint8_t {
    kOk,                  // decrypted and checked
    kPlain,               // sent without protection and accepted
    kRefusedUnencrypted,  // sent without protection where protection is required
    kNoKey,               // names a key this station does not hold
    kIcvFailure,          // WEP or TKIP integrity check value wrong
    kNoExtendedIv,        // TKIP key but no extended IV
    kReplay,              // TKIP sequence counter not above the last accepted one
    kMicFailure,          // Michael mismatch
};
const char* RxStatusName(RxStatus status);

struct SecurityCounters {
    std::uint64_t sealed = 0;
    std::uint64_t opened = 0;
    std::uint64_t refused_unencrypted = 0;
    std::uint64_t no_key = 0;
    std::uint64_t icv_failures = 0;
    std::uint64_t replays = 0;
    std::uint64_t mic_failures = 0;
};

// Destination, source and BSSID of a data frame, by its DS bits.
struct DataAddresses {
    MacAddress da{}, sa{}, bssid{};
};
DataAddresses AddressesOf(const Header& header);

class LinkSecurity {
  public:
    LinkSecurity() = default;
    LinkSecurity(SecurityConfig config, KeyRole role) : config_(std::move(config)), role_(role) {}

    const SecurityConfig& config() const { return config_; }
    void Configure(SecurityConfig config, KeyRole role);
    bool Protects() const { return config_.cipher != Cipher::kNone; }

    // Frame body carrying `msdu` (LLC/SNAP included) from `sa` to `da`, sent by `transmitter` to
    // receiver `ra`; `protect` tells whether the frame needs the protected bit.
    Bytes Seal(const MacAddress& ra, const MacAddress& transmitter, const MacAddress& da,
               const MacAddress& sa, ByteView msdu, bool& protect);
    // The same in fragments: every fragment's MPDU (24-byte header, body, 4-byte FCS) stays
    // within `threshold` bytes. Each fragment is sealed apart (its own IV, or TKIP sequence
    // counter); under TKIP the MIC covers the whole MSDU and travels in the last fragments.
    std::vector<Bytes> SealFragments(const MacAddress& ra, const MacAddress& transmitter,
                                     const MacAddress& da, const MacAddress& sa, ByteView msdu,
                                     std::size_t threshold, bool& protect);

    struct Opened {
        RxStatus status = RxStatus::kNoKey;
        Bytes msdu;
        bool group_key = false;
    };
    // Checks and decrypts a received data frame body.
    Opened Open(const Header& header, ByteView body);

    // Keys a handshake installs: a station's pairwise key (its receive counter starts over), and
    // the group key with its id (the transmit counter starts over).
    void SetStationKey(const MacAddress& station, Bytes material);
    void ClearStationKey(const MacAddress& station);
    bool HasStationKey(const MacAddress& station) const {
        return station_keys_.count(station) != 0;
    }
    void SetGroupKey(Bytes material, std::uint8_t key_id);
    // The next MSDU sealed under TKIP carries a Michael MIC with one bit changed (its ICV is
    // right), as a forged frame would: the receiver's Michael check is what refuses it.
    void CorruptNextMic() { corrupt_next_mic_ = true; }

    const SecurityCounters& counters() const { return counters_; }
    // Sequence counter the next TKIP frame under the pairwise (or group) key carries.
    std::uint64_t NextTsc(bool group) const { return group ? group_tsc_ : pairwise_tsc_; }

  private:
    struct TkipKey {
        crypto::TemporalKey tk{};
        crypto::MicKey tx_mic{}, rx_mic{};
    };
    std::optional<TkipKey> KeyFrom(const Bytes& material) const;
    const Bytes& PairwiseKeyFor(const MacAddress& peer) const;
    Opened OpenTkip(const Header& header, ByteView body);

    SecurityConfig config_;
    KeyRole role_ = KeyRole::kPeer;
    SecurityCounters counters_;
    std::uint32_t wep_iv_ = 0;
    bool wep_iv_started_ = false;
    std::uint64_t pairwise_tsc_ = 1;
    std::uint64_t group_tsc_ = 1;
    // Last accepted TKIP counter per (group key?, transmitter).
    std::map<std::pair<bool, MacAddress>, std::uint64_t> last_tsc_;
    std::map<MacAddress, Bytes> station_keys_;
    bool corrupt_next_mic_ = false;
};

}  // namespace sim::air
