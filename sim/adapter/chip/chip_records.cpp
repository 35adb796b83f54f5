// The records the chip answers: identity and status records built from its state, and the
// configuration records with the ranges the firmware accepts.
#include <algorithm>

#include "sim/adapter/chip/chip.h"
#include "sim/adapter/chip/mac.h"

namespace sim::adapter {

namespace {

// The shape of a record's value. It picks the check CheckConfig applies, and kKey also makes
// ReadRecord hold the value back.
enum class Kind { kScalar, kText, kAddress, kKey, kWpa, kScan };

// One configuration record. lo and hi bound the value of a kScalar, and hi alone bounds the count
// word of a kText; the other kinds ignore both. Below station level min_level the record is
// unknown to reads and writes alike.
struct Rule {
    std::uint16_t id;
    Kind kind;
    std::uint16_t lo;
    std::uint16_t hi;
    std::uint16_t min_level;
};

// Configuration records and the values the firmware accepts.
constexpr Rule kRules[] = {
    {kRecordPortType, Kind::kScalar, 0, 3, 0},  // 2 is refused below
    {kRecordStationAddress, Kind::kAddress, 0, 0, 0},
    {kRecordDesiredSsid, Kind::kText, 0, 32, 0},
    {kRecordOwnChannel, Kind::kScalar, 1, 14, 0},  // and allowed by the channel list
    {kRecordOwnSsid, Kind::kText, 0, 32, 0},
    {kRecordAtimWindow, Kind::kScalar, 0, 1000, 0},
    {kRecordApDensity, Kind::kScalar, 1, 3, 0},
    {kRecordMaxDataLength, Kind::kScalar, 350, 2304, 0},
    {kRecordPowerManagement, Kind::kScalar, 0, 1, 0},
    {kRecordStationName, Kind::kText, 0, 32, 0},
    {kRecordDefaultKeyId, Kind::kScalar, 0, 3, 0},
    {kRecordDefaultKey0, Kind::kKey, 0, 0, 0},
    {kRecordDefaultKey0 + 1, Kind::kKey, 0, 0, 0},
    {kRecordDefaultKey0 + 2, Kind::kKey, 0, 0, 0},
    {kRecordDefaultKey0 + 3, Kind::kKey, 0, 0, 0},
    {kRecordWepFlags, Kind::kScalar, 0, 0xFF, 0},
    {kRecordAuthType, Kind::kScalar, 1, 3, 0},
    {kRecordBeaconPeriod, Kind::kScalar, 20, 1000, 0},
    {kRecordWpaElement, Kind::kWpa, 0, 0, 7},
    {kRecordFragThreshold, Kind::kScalar, 256, 2432, 0},
    {kRecordRtsThreshold, Kind::kScalar, 0, 2432, 0},
    {kRecordTxRate, Kind::kScalar, 1, 15, 0},
    {kRecordPromiscuous, Kind::kScalar, 0, 1, 0},
    {kRecordPreamble, Kind::kScalar, 0, 3, 0},
    {kRecordBasicRates, Kind::kScalar, 1, 15, 0},
    {kRecordSupportedRates, Kind::kScalar, 1, 15, 0},
    {kRecordKeyPresence, Kind::kScalar, 0, 15, 0},
    {kRecordDwellTime, Kind::kScalar, 0, 2000, 10},
    {kRecordPassManagement, Kind::kScalar, 0, 1, 0},
    {kRecord11dMode, Kind::kScalar, 0, 2, 12},
    {kRecordSleepControl, Kind::kScalar, 0, 3, 0},
    {kRecordHostScan, Kind::kScan, 0, 0, 0},
};

const Rule* FindRule(std::uint16_t id) {
    for (const auto& r : kRules)
        if (r.id == id) return &r;
    return nullptr;
}

// One count word plus 16 words that hold the 32 bytes of text.
constexpr std::size_t kTextWords = 17;

// Byte i of a word list, low byte first: with a first word of 0x1430, byte 0 is 0x30 and byte 1 is
// 0x14. There is no bounds check, so the caller must know that word i / 2 exists.
std::uint8_t ByteOf(const std::vector<std::uint16_t>& words, std::size_t i) {
    return static_cast<std::uint8_t>(words[i / 2] >> (8 * (i % 2)));
}

}  // namespace

void Chip::LoadConfigDefaults() {
    config_.clear();
    const auto& m = options_.mac;
    config_[kRecordPortType] = {1};
    config_[kRecordStationAddress] = {static_cast<std::uint16_t>(m[0] | m[1] << 8),
                                      static_cast<std::uint16_t>(m[2] | m[3] << 8),
                                      static_cast<std::uint16_t>(m[4] | m[5] << 8)};
    config_[kRecordDesiredSsid] = std::vector<std::uint16_t>(17, 0);
    config_[kRecordOwnSsid] = std::vector<std::uint16_t>(17, 0);
    config_[kRecordStationName] = std::vector<std::uint16_t>(17, 0);
    std::uint16_t channel = 1;
    while (channel < 14 && !(options_.channel_mask & (1u << (channel - 1)))) ++channel;
    config_[kRecordOwnChannel] = {channel};
    config_[kRecordAtimWindow] = {0};
    config_[kRecordApDensity] = {1};
    config_[kRecordMaxDataLength] = {2304};
    config_[kRecordPowerManagement] = {0};
    config_[kRecordDefaultKeyId] = {0};
    for (std::uint16_t k = 0; k < 4; ++k) config_[kRecordDefaultKey0 + k] = {};
    config_[kRecordWepFlags] = {0};
    config_[kRecordAuthType] = {1};
    config_[kRecordBeaconPeriod] = {100};
    config_[kRecordFragThreshold] = {2432};
    config_[kRecordRtsThreshold] = {2432};
    config_[kRecordTxRate] = {15};
    config_[kRecordPromiscuous] = {0};
    config_[kRecordPreamble] = {0};
    config_[kRecordBasicRates] = {3};
    config_[kRecordSupportedRates] = {15};
    config_[kRecordKeyPresence] = {0};
    config_[kRecordPassManagement] = {0};
    if (station_.level >= 7) config_[kRecordWpaElement] = {0};
    if (station_.level >= 10) config_[kRecordDwellTime] = {0};
    if (station_.level >= 12) config_[kRecord11dMode] = {0};
    config_[kRecordSleepControl] = {0};
    sleep_control_ = 0;
}

const std::vector<std::uint16_t>* Chip::ConfigWords(std::uint16_t id) const {
    auto it = config_.find(id);
    return it == config_.end() ? nullptr : &it->second;
}

// Gives 0 for a missing record or a word past its end, so a caller cannot tell these from a stored
// 0.
std::uint16_t Chip::Config(std::uint16_t id, int word) const {
    const auto* w = ConfigWords(id);
    return (w && static_cast<std::size_t>(word) < w->size()) ? (*w)[word] : 0;
}

std::vector<std::uint16_t> Chip::IdentityRecord(std::uint16_t id, bool* known) const {
    *known = true;
    switch (id) {
        case kRecordIdentity:
            return {options_.platform_id, 1, 1, 0};
        case kRecordPrimaryRange:
            return {0, 3, primary_.variant, primary_.bottom, primary_.top};
        case kRecordProductionLocation:
            return {512, 0, options_.production_location};
        case kRecordDownloadBuffer:
            return {static_cast<std::uint16_t>(kDownloadBuffer >> 7),
                    static_cast<std::uint16_t>(kDownloadBuffer & 0x7F), kDownloadBufferSize};
        case kRecordSerialNumber: {
            std::vector<std::uint16_t> w(6, 0);
            for (std::size_t i = 0; i < options_.serial.size() && i < 12; ++i)
                w[i / 2] |= static_cast<std::uint16_t>(static_cast<std::uint8_t>(options_.serial[i])
                                                       << (8 * (i % 2)));
            return w;
        }
        default:
            *known = false;
            return {};
    }
}

std::uint16_t Chip::ReadRecord(std::uint16_t id, std::vector<std::uint16_t>* data) {
    if (firmware_ == FirmwareState::kNone || dead_) return result::kWrongState;
    bool known = false;
    *data = IdentityRecord(id, &known);
    if (known) return result::kOk;
    if (firmware_ != FirmwareState::kStation) return result::kUnknown;
    const Mac& mac = *mac_;
    const std::uint16_t level = station_.level;
    switch (id) {
        case kRecordStationIdentity:
            *data = {station_.component, station_.variant, station_.major, station_.minor};
            return result::kOk;
        case kRecordStationRange:
            *data = {0, 4, station_.variant, 1, level};
            return result::kOk;
        case kRecordPatchLevel:
            *data = {0, station_.patch};
            return result::kOk;
        case kRecordFirmwareName: {
            std::vector<std::uint16_t> w(18, 0);
            w[0] = static_cast<std::uint16_t>(std::max<std::size_t>(1, station_.name.size()));
            for (std::size_t i = 0; i < station_.name.size() && i < 32; ++i)
                w[2 + i / 2] |= static_cast<std::uint16_t>(
                    static_cast<std::uint8_t>(station_.name[i]) << (8 * (i % 2)));
            *data = w;
            return result::kOk;
        }
        case kRecordChannelMask:
            *data = {options_.channel_mask};
            return result::kOk;
        case kRecordRegulatoryDomain:
            *data = {1, options_.reg_domain};
            return result::kOk;
        case kRecordPhyType:
            *data = {2};
            return result::kOk;
        case kRecordPrivacyCapable:
            *data = {static_cast<std::uint16_t>(options_.privacy_capable ? 1 : 0)};
            return result::kOk;
        case kRecordSleepCapability:
            *data = {static_cast<std::uint16_t>(options_.sleep_capable ? 0x0080 : 0)};
            return result::kOk;
        case kRecordCurrentChannel:
            *data = {mac.CurrentChannel()};
            return result::kOk;
        case kRecordCurrentBssid: {
            const auto& b = mac.Bssid();
            *data = {static_cast<std::uint16_t>(b[0] | b[1] << 8),
                     static_cast<std::uint16_t>(b[2] | b[3] << 8),
                     static_cast<std::uint16_t>(b[4] | b[5] << 8)};
            return result::kOk;
        }
        case kRecordCommsQuality:
            *data = mac.CommsQuality();
            return result::kOk;
        case kRecordCurrentTxRate:
            *data = {mac.CurrentRateMask()};
            return result::kOk;
        case kRecordSignalOffset:
            *data = {100};
            return result::kOk;
        case kRecordRssi:
            if (level < 7) return result::kUnknown;
            *data = {0, static_cast<std::uint16_t>(mac.SignalDbm())};
            return result::kOk;
        case kRecordAuthenticationUsed:
            if (level < 7) return result::kUnknown;
            *data = {mac.CurrentAuth()};
            return result::kOk;
        default:
            break;
    }
    const Rule* rule = FindRule(id);
    auto it = config_.find(id);
    if (!rule || it == config_.end() || level < rule->min_level) return result::kUnknown;
    *data = it->second;
    if (rule->kind == Kind::kKey) *data = {};  // keys are write-only
    return result::kOk;
}

std::uint16_t Chip::CheckConfig(std::uint16_t id, const std::vector<std::uint16_t>& d) const {
    const Rule* rule = FindRule(id);
    if (!rule || station_.level < rule->min_level) return result::kUnknown;
    switch (rule->kind) {
        case Kind::kScalar:
            // One-word records take exactly one word.
            if (d.size() != 1 || d[0] < rule->lo || d[0] > rule->hi) return result::kRefused;
            if (id == kRecordPortType && d[0] == 2) return result::kRefused;
            if (id == kRecordOwnChannel && !(options_.channel_mask & (1u << (d[0] - 1))))
                return result::kRefused;
            if (id == kRecordWepFlags && (d[0] & 0x01) && !options_.privacy_capable)
                return result::kRefused;
            return result::kOk;
        case Kind::kText:
            // A count word and 32 bytes of text, whatever the count says.
            if (d.size() != kTextWords || d[0] > rule->hi) return result::kRefused;
            return result::kOk;
        case Kind::kAddress:
            if (d.size() != 3 || (d[0] & 0x0001)) return result::kRefused;  // no group address
            return result::kOk;
        case Kind::kKey:
            if (!options_.privacy_capable) return result::kRefused;
            return (d.size() == 3 || d.size() == 7) ? result::kOk : result::kRefused;
        case Kind::kWpa: {
            if (d.empty()) return result::kRefused;
            const std::size_t n = d[0];
            if (n == 0) return result::kOk;
            if (n > 2 * (d.size() - 1) || n < 2 || n > 64) return result::kRefused;
            std::vector<std::uint16_t> bytes(d.begin() + 1, d.end());
            const std::uint8_t eid = ByteOf(bytes, 0);
            if ((eid != 0xDD && eid != 0x30) || ByteOf(bytes, 1) + 2u != n) return result::kRefused;
            return result::kOk;
        }
        case Kind::kScan:
            if (d.size() < 2 || (d[0] & options_.channel_mask) == 0 || d[1] == 0 || d[1] > 15)
                return result::kRefused;
            if (d.size() >= 3 && (d[2] > 32 || d[2] > 2 * (d.size() - 3))) return result::kRefused;
            return result::kOk;
    }
    return result::kRefused;
}

std::uint16_t Chip::WriteRecord(std::uint16_t id, const std::vector<std::uint16_t>& data) {
    if (firmware_ == FirmwareState::kNone || dead_) return result::kWrongState;
    if (firmware_ != FirmwareState::kStation) return result::kWrongState;
    if (faults_.record_write_refused.contains(id)) return result::kRefused;
    const std::uint16_t check = CheckConfig(id, data);
    if (check != result::kOk) return check;
    config_[id] = data;
    if (id == kRecordSleepControl) sleep_control_ = data[0];
    mac_->ConfigChanged(id);
    return result::kOk;
}

}  // namespace sim::adapter
