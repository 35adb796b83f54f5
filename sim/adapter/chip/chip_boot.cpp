// Resets, boot, the download commands, flash programming, the auxiliary port and sleep.
#include <cstdio>

#include "sim/adapter/chip/chip.h"
#include "sim/adapter/chip/mac.h"

namespace sim::adapter {

namespace {
// Delay between leaving reset and the firmware running. CommandBusy() reports busy for this long,
// and a power-on start skips it.
constexpr vm::Nanoseconds kBootTime = 200 * vm::kMicrosecond;
// Applies to opening and closing alike. Until it has passed, the control register reads back the
// request, 0x8000 or 0x4000.
constexpr vm::Nanoseconds kAuxSwitchTime = 20 * vm::kMicrosecond;
constexpr vm::Nanoseconds kWakeTime = 100 * vm::kMicrosecond;
// The shortest reset pulse the chip takes; a shorter one leaves it without firmware.
constexpr vm::Nanoseconds kMinResetPulse = 100 * vm::kMicrosecond;
constexpr std::uint32_t kAuxProbeWords = 2;
// Host control bits: 0x08 holds the processor (memory open to the aux port), 0x01 starts the
// image in RAM instead of the flash, 0x10 selects the memory configuration. The others are
// latched and have no effect in this chip.
constexpr std::uint8_t kHold = 0x08;
constexpr std::uint8_t kRamBoot = 0x01;
constexpr std::uint8_t kMemorySelect = 0x10;
}  // namespace

// Advancing epoch_ makes boot, wake and aux callbacks scheduled earlier return without touching
// the new state. Chip memory, the parameter registers and the latched host control are left alone,
// so an image the host has written to RAM is still there for a RAM boot after the reset.
void Chip::ResetState() {
    ++epoch_;
    firmware_ = FirmwareState::kNone;
    held_ = false;
    booting_ = false;
    busy_ = false;
    status_ = 0;
    resp_.fill(0);
    events_ = 0;
    buffers_.Clear();
    rx_queue_.clear();
    info_queue_.clear();
    alloc_queue_.clear();
    rx_fid_ = info_fid_ = alloc_fid_ = txcompl_fid_ = 0;
    sw_support_.fill(0);
    aux_control_ = 0;
    download_volatile_ = false;
    flash_window_ = false;
    asleep_ = false;
    sleep_control_ = 0;
    config_.clear();
    tallies_.fill(0);
    mac_->Reset();
    // Called last, so that a listener reading the chip from here finds the events and FIDs already
    // cleared.
    if (on_events_) on_events_();
}

// Unlike a reset, this also clears both memory spaces. The flash and production data in nv_ are
// kept, which is what PowerUp() starts from.
void Chip::PowerDown() {
    if (dead_ || !powered_) return;
    powered_ = false;
    in_reset_ = false;
    ResetState();
    memory_.Clear();
    second_.Clear();
    Trace("power removed: RAM, records and firmware in RAM lost");
}

// With the latched control at 0, Boot() takes the flash path, and its power-on argument makes the
// firmware state valid before this returns.
void Chip::PowerUp() {
    if (dead_ || powered_) return;
    powered_ = true;
    cor_ = 0x41;
    host_control_ = latched_control_ = 0;
    ResetState();
    Boot(true);
}

// Bit 0x80 set enters reset and clearing it leaves. Only these edges act: writing the bit again
// while in reset neither restarts the pulse timing nor counts another reset. A pulse of 150 us
// boots the chip; one of 40 us leaves it in FirmwareState::kNone until a further reset.
void Chip::WriteConfigOption(std::uint8_t value) {
    if (dead_) return;
    if (!powered_) {
        anomalies_.WrongState("configuration option written without power");
        return;
    }
    cor_ = value;
    if (value & 0x80) {
        if (!in_reset_) {
            in_reset_ = true;
            reset_since_ = scheduler_.Now();
            ++resets_;
            ResetState();
        }
    } else if (in_reset_) {
        in_reset_ = false;
        if (scheduler_.Now() - reset_since_ < kMinResetPulse) {
            anomalies_.WrongState("reset pulse shorter than the chip needs");
            return;  // the processor never started: no firmware runs
        }
        Boot();
    }
}

// During reset the last value written decides how Boot() starts the chip. That value stays latched
// for later resets too, until it is overwritten or power is cycled. Outside reset only 0 is
// accepted, as a wake request.
void Chip::WriteHostControl(std::uint8_t value) {
    if (dead_) return;
    if (!powered_) {
        anomalies_.WrongState("host control written without power");
        return;
    }
    host_control_ = value;
    if (in_reset_) {
        latched_control_ = value;  // how the chip comes out of this reset
        return;
    }
    if (value != 0) {
        anomalies_.WrongState("host control written outside reset");
        return;
    }
    if (!asleep_) return;  // a wake for an awake chip has nothing to do
    ScheduleWake();
}

// The chip wakes when the host asks, and by itself when it has a frame or an information record
// to hand over; either way the wake event tells the host it is awake.
void Chip::ScheduleWake() {
    if (wake_pending_) return;
    wake_pending_ = true;
    const std::uint64_t epoch = epoch_;
    After(kWakeTime, [this, epoch] {
        if (epoch != epoch_) return;
        wake_pending_ = false;
        if (!asleep_) return;
        asleep_ = false;
        // The wake event is raised before the waiting frames and information records are offered
        // to the host.
        Raise(ev::kWake);
        PostNextRx();
        PostNextInfo();
    });
}

static std::string Describe(const char* what, const FirmwareInfo& info) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %s %u.%u, %u bytes", what, info.name.c_str(), info.major,
                  info.minor, info.length);
    return text;
}

// Takes one of three paths from the latched control: hold the processor, start the image in RAM,
// or start from flash. Hold is tested first, so it wins when both bits are set. A held chip runs
// no firmware and is not busy, but AuxOpen() lets the host at its memory without keys.
void Chip::Boot(bool at_power_on) {
    ++epoch_;
    const std::uint8_t hc = latched_control_;
    const bool high = (hc & kMemorySelect) != 0;
    // The memory select bit must agree with the variant fitted. For kLow, 0x0F gives high = false
    // and matches; 0x1F gives high = true and does not, so main memory then reads as 0xFFFF and
    // drops writes.
    const bool matches = high == (options_.memory_variant == MemoryVariant::kHigh);
    if (hc & kHold) {
        memory_ok_ = matches;
        held_ = true;
        return;
    }
    booting_ = true;
    const std::uint64_t epoch = epoch_;
    if (hc & kRamBoot) {
        memory_ok_ = matches;
        After(kBootTime, [this, epoch] {
            if (epoch != epoch_) return;
            booting_ = false;
            FirmwareInfo info;
            // The image is judged when the boot time ends, not when reset is left. On failure
            // firmware_ stays kNone from the reset, though the chip is no longer busy.
            if (memory_ok_ && !faults_.ram_broken &&
                CheckImage(memory_, image::kPrimaryRam, kPrimaryComponent, &info) == 0) {
                firmware_ = FirmwareState::kPrimary;
                primary_ = info;
                sw_support_[0] = kPrimaryComponent;
                Trace(Describe("primary firmware", info) + " running from RAM");
            } else {
                Trace("primary image in RAM refused: the chip runs no firmware");
            }
        });
        return;
    }
    memory_ok_ = true;  // the flash firmware sets the memory up itself
    auto start = [this, epoch] {
        if (epoch != epoch_) return;
        booting_ = false;
        firmware_ = options_.power_on;
        primary_ = options_.primary;
        station_ = options_.station;
        if (firmware_ == FirmwareState::kStation) {
            LoadConfigDefaults();
            sw_support_[0] = kStationComponent;
        } else if (firmware_ == FirmwareState::kPrimary) {
            sw_support_[0] = kPrimaryComponent;
        }
    };
    // The direct call passes the epoch test because epoch_ has not moved since it was captured.
    if (at_power_on) {
        start();
    } else {
        After(kBootTime, start);
    }
}

Chip::CommandResult Chip::Download(std::uint16_t code) {
    CommandResult r;
    const std::uint32_t address = latched_[0] | (static_cast<std::uint32_t>(latched_[1]) << 16);
    switch (code) {
        case 0x0122:
            if (address == 0) {
                r.result = result::kRefused;
                return r;
            }
            download_volatile_ = true;
            download_start_ = address;
            return r;
        case 0x0022: {
            if (!download_volatile_) {
                r.result = result::kWrongState;
                return r;
            }
            download_volatile_ = false;
            FirmwareInfo info;
            std::uint16_t check =
                faults_.ram_broken || !memory_ok_
                    ? result::kBadImage
                    : CheckImage(memory_, download_start_ & ~1u, kStationComponent, &info);
            // The station image must be able to run on the primary image it finds.
            if (check == result::kOk &&
                std::min(info.top, primary_.top) < std::max(info.bottom, primary_.bottom))
                check = result::kBadImage;
            if (check != result::kOk) {
                // The primary image checks before it jumps: it refuses and keeps running.
                firmware_ = FirmwareState::kPrimary;
                sw_support_[0] = kPrimaryComponent;
                config_.clear();
                InitialiseMac();
                Trace("station image refused: the primary firmware keeps running");
                r.result = check;
                return r;
            }
            firmware_ = FirmwareState::kStation;
            station_ = info;
            Trace(Describe("station firmware", info) + " running");
            sw_support_[0] = kStationComponent;
            config_.clear();
            InitialiseMac();
            LoadConfigDefaults();
            return r;
        }
        case 0x0222: {
            const std::uint16_t length = latched_[2];
            // In 64 bits: an address near the top must not wrap round into the flash.
            if (length == 0 || length > kDownloadBufferSize ||
                std::uint64_t{address} + length > NonVolatile::kFlashSize) {
                r.result = result::kRefused;
                return r;
            }
            flash_window_ = true;
            flash_address_ = address;
            flash_length_ = length;
            return r;
        }
        case 0x0322:
            if (!flash_window_) {
                r.result = result::kWrongState;
                return r;
            }
            flash_window_ = false;
            if (nv_->flash.empty()) nv_->flash.assign(NonVolatile::kFlashSize, 0xFF);
            for (std::uint32_t i = 0; i < flash_length_; ++i) {
                nv_->flash[flash_address_ + i] =
                    faults_.ram_broken ? 0xFF : memory_.Read8(kDownloadBuffer + i);
            }
            return r;
        default:
            r.result = result::kRefused;
            return r;
    }
}

// Passed through Decode() so that it can be compared with decoded host addresses; a chip with
// fewer address bits may see the area at a lower address.
std::uint32_t Chip::ProductionAddress() const {
    return memory_.Decode(options_.production_location == 2 ? 0x7F0000u : 0x390000u);
}

bool Chip::InProductionArea(std::uint32_t decoded) const {
    const std::uint32_t base = ProductionAddress();
    return decoded >= base && decoded < base + 1024;
}

// The register moves 0 -> 0x8000 -> 0xC000 when opening and 0x4000 -> 0 when closing. Opening an
// open port or closing a closed one does nothing.
void Chip::WriteAuxControl(std::uint16_t value) {
    if (dead_ || in_reset_) return;
    const std::uint64_t epoch = epoch_;
    if (value == 0x8000) {
        if (aux_control_ == 0xC000) return;
        aux_control_ = 0x8000;
        // The keys are compared at the time of the write, so the parameter registers may be reused
        // before the switch completes.
        const bool keys_ok = params_ == kAuxKeys;
        After(kAuxSwitchTime, [this, epoch, keys_ok] {
            if (epoch != epoch_) return;
            aux_control_ = keys_ok ? 0xC000 : 0;
            if (!keys_ok) anomalies_.WrongState("aux port enable with wrong keys");
        });
    } else if (value == 0x4000) {
        if (aux_control_ == 0) return;
        aux_control_ = 0x4000;
        After(kAuxSwitchTime, [this, epoch] {
            if (epoch == epoch_) aux_control_ = 0;
        });
    } else {
        anomalies_.OutOfRange("aux control value");
    }
}

void Chip::AuxAddressed() {
    aux_words_ = 0;
}

// Returns true when the access must be dropped. Every access counts, even an accepted one, so the
// front end has to call AuxAddressed() whenever the host sets an address. On a closed port words 0
// and 1 after that are tolerated and the third is reported. Lack of power and sleep are tested
// first, so they are reported even during a probe.
bool Chip::AuxRefused(const char* what) {
    const std::uint32_t word = aux_words_++;
    if (!powered_) {
        anomalies_.WrongState(std::string("aux ") + what + " without power");
        return true;
    }
    if (asleep_) {
        anomalies_.WrongState(std::string("aux ") + what + " while asleep");
        return true;
    }
    if (AuxOpen()) return false;
    // A host learns whether the port is open by writing a word pair and reading it back; that
    // probe is expected. Moving more data through a closed port is a host fault.
    if (word < kAuxProbeWords) {
        anomalies_.Tolerated();
    } else {
        anomalies_.WrongState(std::string("aux ") + what + " while the port is closed");
    }
    return true;
}

// Any one of three conditions opens the port: a held processor, accepted keys, or a flash block in
// progress.
bool Chip::AuxOpen() const {
    return !dead_ && !in_reset_ && (held_ || aux_control_ == 0xC000 || flash_window_);
}

// A refused read gives 0, whereas an open port onto memory that does not work gives 0xFFFF.
std::uint16_t Chip::AuxRead(std::uint32_t address, bool second_space) {
    if (AuxRefused("read")) return 0;
    return ReadMemoryWord(address, second_space);
}

// An odd address is reported and rounded down. Production data is looked up before the memory
// checks, so it stays readable when RAM is broken or wrongly configured. Bytes are low first:
// 0x34, 0x12 read as 0x1234. The second space bypasses both steps.
std::uint16_t Chip::ReadMemoryWord(std::uint32_t address, bool second_space) {
    if (address & 1) anomalies_.Unaligned("odd aux address");
    address &= ~1u;
    if (second_space) return second_.Read16(address);
    const std::uint32_t decoded = memory_.Decode(address);
    if (InProductionArea(decoded)) {
        const std::uint32_t at = decoded - ProductionAddress();
        return static_cast<std::uint16_t>(nv_->production_data[at] |
                                          (nv_->production_data[at + 1] << 8));
    }
    if (!memory_ok_ || faults_.ram_broken) return 0xFFFF;
    return memory_.Read16(address);
}

void Chip::AuxWrite(std::uint32_t address, bool second_space, std::uint16_t value) {
    if (AuxRefused("write")) return;
    WriteMemoryWord(address, second_space, value);
}

// Follows the same routing as ReadMemoryWord(), so a word reads back from where it went. Writes to
// the production area land in nv_ and outlast a power cycle; writes to memory that does not work
// are silently lost.
void Chip::WriteMemoryWord(std::uint32_t address, bool second_space, std::uint16_t value) {
    if (address & 1) anomalies_.Unaligned("odd aux address");
    address &= ~1u;
    if (second_space) {
        second_.Write16(address, value);
        return;
    }
    const std::uint32_t decoded = memory_.Decode(address);
    if (InProductionArea(decoded)) {
        const std::uint32_t at = decoded - ProductionAddress();
        nv_->production_data[at] = static_cast<std::uint8_t>(value);
        nv_->production_data[at + 1] = static_cast<std::uint8_t>(value >> 8);
        return;
    }
    if (!memory_ok_ || faults_.ram_broken) return;
    memory_.Write16(address, value);
}

// Sleep needs the value 2, a capable chip, bit 0 of sleep_control_, running station firmware and
// no command in progress. Otherwise the request is reported and the chip stays as it was.
void Chip::WriteSleepRequest(std::uint16_t value) {
    if (dead_) return;
    if (value != 2 || !options_.sleep_capable || (sleep_control_ & 1) == 0 || !Running() || busy_) {
        anomalies_.WrongState("sleep request the chip cannot honour");
        return;
    }
    asleep_ = true;
}

}  // namespace sim::adapter
