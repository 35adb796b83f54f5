// The records the chip answers: identity and status records built from its state, and the
// configuration records with the ranges the firmware accepts.
#include <algorithm>

#include "sim/adapter/chip/chip.h"
#include "sim/adapter/chip/mac.h"

namespace sim::adapter {

namespace {

enum class Kind { kScalar, kText, kAddress, kKey, kWpa, kScan };

struct Rule {
    std::uint16_t id;
    Kind kind;
    std::uint16_t lo;
    std::uint16_t hi;
    std::uint16_t min_level;
};

// Configuration records and the values the firmware accepts.
constexpr Rule kRules[] = {
    {rid::kPortType, Kind::kScalar, 0, 3, 0},  // 2 is refused below
    {rid::kStationAddress, Kind::kAddress, 0, 0, 0},
    {rid::kDesiredSsid, Kind::kText, 0, 32, 0},
    {rid::kOwnChannel, Kind::kScalar, 1, 14, 0},  // and allowed by the channel list
    {rid::kOwnSsid, Kind::kText, 0, 32, 0},
    {rid::kAtimWindow, Kind::kScalar, 0, 1000, 0},
    {rid::kApDensity, Kind::kScalar, 1, 3, 0},
    {rid::kMaxDataLength, Kind::kScalar, 350, 2304, 0},
    {rid::kPowerManagement, Kind::kScalar, 0, 1, 0},
    {rid::kStationName, Kind::kText, 0, 32, 0},
    {rid::kTxKeyId, Kind::kScalar, 0, 3, 0},
    {rid::kKey0, Kind::kKey, 0, 0, 0},
    {rid::kKey0 + 1, Kind::kKey, 0, 0, 0},
    {rid::kKey0 + 2, Kind::kKey, 0, 0, 0},
    {rid::kKey0 + 3, Kind::kKey, 0, 0, 0},
    {rid::kWepFlags, Kind::kScalar, 0, 0xFF, 0},
    {rid::kAuthType, Kind::kScalar, 1, 3, 0},
    {rid::kBeaconPeriod, Kind::kScalar, 20, 1000, 0},
    {rid::kWpaElement, Kind::kWpa, 0, 0, 7},
    {rid::kFragThreshold, Kind::kScalar, 256, 2432, 0},
    {rid::kRtsThreshold, Kind::kScalar, 0, 2432, 0},
    {rid::kTxRate, Kind::kScalar, 1, 15, 0},
    {rid::kPromiscuous, Kind::kScalar, 0, 1, 0},
    {rid::kPreamble, Kind::kScalar, 0, 3, 0},
    {rid::kBasicRates, Kind::kScalar, 1, 15, 0},
    {rid::kSupportedRates, Kind::kScalar, 1, 15, 0},
    {rid::kKeyPresence, Kind::kScalar, 0, 15, 0},
    {rid::kDwellTime, Kind::kScalar, 0, 2000, 10},
    {rid::kPassManagement, Kind::kScalar, 0, 1, 0},
    {rid::kDot11dMode, Kind::kScalar, 0, 2, 12},
    {rid::kSleepControl, Kind::kScalar, 0, 3, 0},
    {rid::kHostScan, Kind::kScan, 0, 0, 0},
};

const Rule* FindRule(std::uint16_t id) {
    for (const auto& r : kRules)
        if (r.id == id) return &r;
    return nullptr;
}

constexpr std::size_t kTextWords = 17;

std::uint8_t ByteOf(const std::vector<std::uint16_t>& words, std::size_t i) {
    return static_cast<std::uint8_t>(words[i / 2] >> (8 * (i % 2)));
}

}  // namespace

void Chip::LoadConfigDefaults() {
    config_.clear();
    const auto& m = options_.mac;
    config_[rid::kPortType] = {1};
    config_[rid::kStationAddress] = {static_cast<std::uint16_t>(m[0] | m[1] << 8),
                                     static_cast<std::uint16_t>(m[2] | m[3] << 8),
                                     static_cast<std::uint16_t>(m[4] | m[5] << 8)};
    config_[rid::kDesiredSsid] = std::vector<std::uint16_t>(17, 0);
    config_[rid::kOwnSsid] = std::vector<std::uint16_t>(17, 0);
    config_[rid::kStationName] = std::vector<std::uint16_t>(17, 0);
    std::uint16_t channel = 1;
    while (channel < 14 && !(options_.channel_mask & (1u << (channel - 1)))) ++channel;
    config_[rid::kOwnChannel] = {channel};
    config_[rid::kAtimWindow] = {0};
    config_[rid::kApDensity] = {1};
    config_[rid::kMaxDataLength] = {2304};
    config_[rid::kPowerManagement] = {0};
    config_[rid::kTxKeyId] = {0};
    for (std::uint16_t k = 0; k < 4; ++k) config_[rid::kKey0 + k] = {};
    config_[rid::kWepFlags] = {0};
    config_[rid::kAuthType] = {1};
    config_[rid::kBeaconPeriod] = {100};
    config_[rid::kFragThreshold] = {2432};
    config_[rid::kRtsThreshold] = {2432};
    config_[rid::kTxRate] = {15};
    config_[rid::kPromiscuous] = {0};
    config_[rid::kPreamble] = {0};
    config_[rid::kBasicRates] = {3};
    config_[rid::kSupportedRates] = {15};
    config_[rid::kKeyPresence] = {0};
    config_[rid::kPassManagement] = {0};
    if (station_.level >= 7) config_[rid::kWpaElement] = {0};
    if (station_.level >= 10) config_[rid::kDwellTime] = {0};
    if (station_.level >= 12) config_[rid::kDot11dMode] = {0};
    config_[rid::kSleepControl] = {0};
    sleep_control_ = 0;
}

const std::vector<std::uint16_t>* Chip::ConfigWords(std::uint16_t id) const {
    auto it = config_.find(id);
    return it == config_.end() ? nullptr : &it->second;
}

std::uint16_t Chip::Config(std::uint16_t id, int word) const {
    const auto* w = ConfigWords(id);
    return (w && static_cast<std::size_t>(word) < w->size()) ? (*w)[word] : 0;
}

std::vector<std::uint16_t> Chip::IdentityRecord(std::uint16_t id, bool* known) const {
    *known = true;
    switch (id) {
        case rid::kIdentity:
            return {options_.platform_id, 1, 1, 0};
        case rid::kPrimaryRange:
            return {0, 3, primary_.variant, primary_.bottom, primary_.top};
        case rid::kProductionInfo:
            return {512, 0, options_.production_location};
        case rid::kDownloadBuffer:
            return {static_cast<std::uint16_t>(kDownloadBuffer >> 7),
                    static_cast<std::uint16_t>(kDownloadBuffer & 0x7F), kDownloadBufferSize};
        case rid::kSerialNumber: {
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
        case rid::kStationIdentity:
            *data = {station_.component, station_.variant, station_.major, station_.minor};
            return result::kOk;
        case rid::kStationRange:
            *data = {0, 4, station_.variant, 1, level};
            return result::kOk;
        case rid::kPatchLevel:
            *data = {0, station_.patch};
            return result::kOk;
        case rid::kFirmwareName: {
            std::vector<std::uint16_t> w(18, 0);
            w[0] = static_cast<std::uint16_t>(std::max<std::size_t>(1, station_.name.size()));
            for (std::size_t i = 0; i < station_.name.size() && i < 32; ++i)
                w[2 + i / 2] |= static_cast<std::uint16_t>(
                    static_cast<std::uint8_t>(station_.name[i]) << (8 * (i % 2)));
            *data = w;
            return result::kOk;
        }
        case rid::kChannelList:
            *data = {options_.channel_mask};
            return result::kOk;
        case rid::kRegDomains:
            *data = {1, options_.reg_domain};
            return result::kOk;
        case rid::kPhyType:
            *data = {2};
            return result::kOk;
        case rid::kPrivacyOption:
            *data = {static_cast<std::uint16_t>(options_.privacy_capable ? 1 : 0)};
            return result::kOk;
        case rid::kPowerCapability:
            *data = {static_cast<std::uint16_t>(options_.sleep_capable ? 0x0080 : 0)};
            return result::kOk;
        case rid::kCurrentChannel:
            *data = {mac.CurrentChannel()};
            return result::kOk;
        case rid::kCurrentBssid: {
            const auto& b = mac.Bssid();
            *data = {static_cast<std::uint16_t>(b[0] | b[1] << 8),
                     static_cast<std::uint16_t>(b[2] | b[3] << 8),
                     static_cast<std::uint16_t>(b[4] | b[5] << 8)};
            return result::kOk;
        }
        case rid::kCommsQuality:
            *data = mac.CommsQuality();
            return result::kOk;
        case rid::kCurrentTxRate:
            *data = {mac.CurrentRateMask()};
            return result::kOk;
        case rid::kSignalOffset:
            *data = {100};
            return result::kOk;
        case rid::kRssi:
            if (level < 7) return result::kUnknown;
            *data = {0, static_cast<std::uint16_t>(mac.SignalDbm())};
            return result::kOk;
        case rid::kCurrentAuth:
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
            if (id == rid::kPortType && d[0] == 2) return result::kRefused;
            if (id == rid::kOwnChannel && !(options_.channel_mask & (1u << (d[0] - 1))))
                return result::kRefused;
            if (id == rid::kWepFlags && (d[0] & 0x01) && !options_.privacy_capable)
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
    if (id == rid::kSleepControl) sleep_control_ = data[0];
    mac_->ConfigChanged(id);
    return result::kOk;
}

}  // namespace sim::adapter
