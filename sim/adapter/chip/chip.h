// The MAC chip and its firmware, seen from the chip's side and independent of the bus it sits
// on: firmware state (none, primary, station), resets and the download modes, chip memory and
// flash, records, frame buffers, commands, events, the auxiliary port keys, host-controlled
// sleep and the radio behaviour (in Mac). A front end (the PCI / PC Card / ISA register file)
// turns bus accesses into calls on this class and reflects its events; the class knows no bus.
//
// Nothing here ever blocks: latencies are Device events on the machine's scheduler.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/scheduler.h"
#include "sim/adapter/chip/anomalies.h"
#include "sim/adapter/chip/chip_defs.h"
#include "sim/adapter/chip/chip_memory.h"
#include "sim/adapter/chip/firmware_image.h"
#include "sim/adapter/chip/frame_buffers.h"
#include "sim/radio/radio.h"

namespace sim::adapter {

class Mac;

enum class FirmwareState { kNone, kPrimary, kStation };

// Which host control values make the adapter's RAM work: kLow answers values without bit
// 0x10 (0xCE, 0x0F, 0x07), kHigh values with it (0xDE, 0x1F, 0x17).
enum class MemoryVariant { kLow, kHigh };

using MacAddress = std::array<std::uint8_t, 6>;

struct ChipOptions {
    unsigned aux_address_bits = 23;  // the PCI chip decodes 19 bits (17 in the second space)
    MacAddress mac{0x02, 0x56, 0x4C, 0x00, 0x00, 0x01};
    std::string serial = "VL0000000001";  // 12 characters
    std::uint16_t platform_id = 0x800A;   // component id of the identity record
    MemoryVariant memory_variant = MemoryVariant::kLow;
    FirmwareState power_on = FirmwareState::kStation;  // what the chip boots from its flash
    FirmwareInfo primary{kPrimaryComponent, 4, 1, 1, 0, 4, 5, 0, "AF010104.HEX"};
    FirmwareInfo station{kStationComponent, 6, 1, 8, 8, 4, 4, 0, "RF010800.hex"};
    std::uint16_t channel_mask = 0x7FF;  // channels 1..11
    std::uint16_t reg_domain = 0x10;
    bool privacy_capable = true;
    bool sleep_capable = true;
    std::uint16_t production_location = 1;     // record 0xFD04: 1 -> 0x390000, 2 -> 0x7F0000
    std::shared_ptr<NonVolatile> nonvolatile;  // made when null
};

// Injected faults of the chip itself (the front end has its own for the register file).
struct ChipFaults {
    bool command_busy_forever = false;  // the next command sets busy and never completes
    std::uint16_t fail_code = 0xFFFF;   // command code (low byte match) answered with ...
    std::uint16_t fail_result = result::kInjected;  // ... this result code ...
    int fail_count = 0;                             // ... this many times (-1: always)
    int drop_alloc_events = 0;                      // allocation events that never come (-1: all)
    bool ram_broken = false;                        // chip memory does not keep what is written
    std::map<std::uint16_t, std::uint16_t> record_wrong_id;  // record -> id it answers with
    std::map<std::uint16_t, bool> record_zero_length;        // record answered with length 0
    std::map<std::uint16_t, bool> record_write_refused;      // record whose writes are refused
};

class Chip : public RadioListener {
  public:
    Chip(vm::Scheduler& scheduler, ChipOptions options);
    ~Chip() override;
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    // --- command interface
    void SetParam(int index, std::uint16_t value);
    std::uint16_t Param(int index) const { return params_.at(index); }
    void WriteCommand(std::uint16_t code);
    // Busy while a command runs and while the firmware boots: a host that waits for the busy
    // bit to clear before writing a command never writes one into a booting chip.
    bool CommandBusy() const { return busy_ || booting_; }
    std::uint16_t Status() const { return status_; }
    std::uint16_t Response(int index) const { return resp_.at(index); }

    // --- events and the FIDs they name
    std::uint16_t Events() const { return events_; }
    void Acknowledge(std::uint16_t bits);
    void OnEventsChanged(std::function<void()> listener) { on_events_ = std::move(listener); }
    std::uint16_t InfoFid() const { return info_fid_; }
    std::uint16_t RxFid() const { return rx_fid_; }
    // Received buffers still waiting for the host to take them.
    std::size_t RxQueued() const { return rx_queue_.size(); }
    std::uint16_t AllocFid() const { return alloc_fid_; }
    std::uint16_t TxComplFid() const { return txcompl_fid_; }
    std::vector<std::uint8_t>* Buffer(std::uint16_t fid);
    bool HeldByChip(std::uint16_t fid) const { return buffers_.HeldByChip(fid); }

    // --- records, also used directly by a message-based front end
    std::uint16_t ReadRecord(std::uint16_t id, std::vector<std::uint16_t>* data);
    std::uint16_t WriteRecord(std::uint16_t id, const std::vector<std::uint16_t>& data);

    // --- auxiliary port
    std::uint16_t AuxControl() const { return aux_control_; }
    void WriteAuxControl(std::uint16_t value);
    bool AuxOpen() const;
    // The host set a new aux address: the word count of a probe starts again.
    void AuxAddressed();
    std::uint16_t AuxRead(std::uint32_t address, bool second_space);
    void AuxWrite(std::uint32_t address, bool second_space, std::uint16_t value);
    // Chip memory without the port's gate, for a message-based front end whose own firmware
    // moves the words.
    std::uint16_t ReadMemoryWord(std::uint32_t address, bool second_space);
    void WriteMemoryWord(std::uint32_t address, bool second_space, std::uint16_t value);

    // --- reset, boot and sleep
    std::uint8_t ConfigOption() const { return cor_; }
    void WriteConfigOption(std::uint8_t value);
    std::uint8_t HostControl() const { return host_control_; }
    void WriteHostControl(std::uint8_t value);
    void WriteSleepRequest(std::uint16_t value);
    std::uint16_t SoftwareSupport(int index) const { return sw_support_.at(index); }
    void WriteSoftwareSupport(int index, std::uint16_t value) { sw_support_.at(index) = value; }

    // --- radio
    void AttachRadio(RadioPort* port);
    void OnFrame(const RxFrame& frame) override;
    std::optional<std::array<std::uint8_t, 6>> AcknowledgedAddress() const override;
    void OnTransmitted(const std::vector<std::uint8_t>& frame, bool acknowledged) override;

    // --- what the chip does, in words, for the lab's timeline
    void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
    void Trace(const std::string& text) const {
        if (trace_) trace_(text);
    }

    // --- state for tests
    FirmwareState Firmware() const { return firmware_; }
    const FirmwareInfo& RunningStation() const { return station_; }
    const FirmwareInfo& RunningPrimary() const { return primary_; }
    bool Held() const { return held_; }
    bool InReset() const { return in_reset_; }
    bool Asleep() const { return asleep_; }
    bool Dead() const { return dead_; }
    // How often the host entered a reset, and wrote each command code (answered or not).
    std::uint64_t Resets() const { return resets_; }
    std::uint64_t CommandsWritten(std::uint16_t code) const {
        const auto it = commands_written_.find(code);
        return it == commands_written_.end() ? 0 : it->second;
    }
    // Called with each command code the host writes, before the chip acts on it.
    void OnCommandWritten(std::function<void(std::uint16_t)> listener) {
        on_command_ = std::move(listener);
    }
    ChipFaults& faults() { return faults_; }
    Anomalies& anomalies() { return anomalies_; }
    const ChipOptions& options() const { return options_; }
    ChipMemory& memory() { return memory_; }
    NonVolatile& nonvolatile() { return *nv_; }
    Mac& mac() { return *mac_; }
    vm::Scheduler& scheduler() { return scheduler_; }
    std::uint32_t ProductionAddress() const;
    // The card is gone: nothing runs any more.
    void Kill();
    // Power removed (device state D3) and restored (D0): RAM, records and the firmware in RAM
    // are lost; at power-up the chip starts from its flash as it does when first powered.
    void PowerDown();
    void PowerUp();
    bool Powered() const { return powered_; }
    void RaiseFatal(std::uint16_t bits) { Raise(bits & ev::kFatalMask); }

    // Runs `fn` after `delay` unless this chip is gone by then (the machine may outlive it).
    void After(vm::Nanoseconds delay, std::function<void()> fn);
    // A token that lives as long as the chip, for others that schedule work on its behalf.
    std::weak_ptr<int> Alive() const { return alive_; }

    // --- used by the MAC
    std::uint16_t Config(std::uint16_t id, int word = 0) const;
    const std::vector<std::uint16_t>* ConfigWords(std::uint16_t id) const;
    void PostReceive(std::vector<std::uint8_t> buffer);
    void PostInfo(std::vector<std::uint16_t> words);
    void PostAlloc(std::uint16_t fid);
    void TransmitDone(std::uint16_t fid, bool ok, bool reclaim);
    bool Running() const { return firmware_ == FirmwareState::kStation && !held_ && !dead_; }
    bool Awake() const { return !asleep_; }
    std::array<std::uint16_t, 32>& tallies() { return tallies_; }

  private:
    struct CommandResult {
        std::uint16_t result = 0;
        std::array<std::uint16_t, 3> resp{};
        std::function<void()> after;  // side effect once the completion is posted
    };
    void Raise(std::uint16_t bits);
    void Complete(std::uint16_t code, std::uint64_t token);
    CommandResult Execute(std::uint16_t code);
    vm::Nanoseconds Latency(std::uint16_t code) const;
    CommandResult Download(std::uint16_t code);
    void ResetState();                    // what a chip reset or power-on clears
    void Boot(bool at_power_on = false);  // leaving reset with the latched host control
    void ScheduleWake();
    void InitialiseMac();
    void LoadConfigDefaults();
    void PostNextRx();
    void PostNextInfo();
    void PostNextAlloc();
    std::vector<std::uint16_t> IdentityRecord(std::uint16_t id, bool* known) const;
    std::uint16_t CheckConfig(std::uint16_t id, const std::vector<std::uint16_t>& data) const;
    bool InProductionArea(std::uint32_t decoded) const;
    bool AuxRefused(const char* what);

    vm::Scheduler& scheduler_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    ChipOptions options_;
    std::shared_ptr<NonVolatile> nv_;
    ChipMemory memory_;
    ChipMemory second_;
    FrameBuffers buffers_;
    std::unique_ptr<Mac> mac_;
    Anomalies anomalies_;
    ChipFaults faults_;
    std::uint64_t resets_ = 0;
    std::map<std::uint16_t, std::uint64_t> commands_written_;
    std::function<void(std::uint16_t)> on_command_;

    FirmwareState firmware_ = FirmwareState::kNone;
    FirmwareInfo primary_;
    FirmwareInfo station_;
    bool held_ = false;
    bool in_reset_ = false;
    vm::Nanoseconds reset_since_ = 0;
    bool booting_ = false;
    bool memory_ok_ = true;
    bool dead_ = false;
    bool powered_ = true;
    std::uint8_t cor_ = 0x41;
    std::uint8_t host_control_ = 0;
    std::uint8_t latched_control_ = 0;
    std::uint64_t epoch_ = 0;  // bumped by resets so that stale scheduled work does nothing

    std::array<std::uint16_t, 3> params_{};
    std::array<std::uint16_t, 3> latched_{};  // the parameters of the running command
    bool busy_ = false;
    std::uint16_t pending_code_ = 0;
    std::uint16_t status_ = 0;
    std::array<std::uint16_t, 3> resp_{};
    std::uint16_t events_ = 0;
    std::function<void()> on_events_;
    std::function<void(const std::string&)> trace_;
    bool wake_pending_ = false;
    std::uint16_t info_fid_ = 0, rx_fid_ = 0, alloc_fid_ = 0, txcompl_fid_ = 0;
    std::deque<std::vector<std::uint8_t>> rx_queue_;
    std::deque<std::vector<std::uint16_t>> info_queue_;
    std::deque<std::uint16_t> alloc_queue_;
    std::array<std::uint16_t, 3> sw_support_{};

    std::uint16_t aux_control_ = 0;
    std::uint32_t aux_words_ = 0;  // words moved since the host last set the aux address
    std::uint32_t download_start_ = 0;
    bool download_volatile_ = false;  // between 0x0122 and 0x0022
    bool flash_window_ = false;       // between 0x0222 and 0x0322
    std::uint32_t flash_address_ = 0;
    std::uint16_t flash_length_ = 0;

    bool asleep_ = false;
    std::uint16_t sleep_control_ = 0;

    std::map<std::uint16_t, std::vector<std::uint16_t>> config_;
    std::array<std::uint16_t, 32> tallies_{};
};

// The enable key words of the auxiliary port, written to parameter registers 0..2.
constexpr std::array<std::uint16_t, 3> kAuxKeys{0x7A31, 0x9C55, 0x0E6D};
// Where the host writes flash data before the program command (record 0xFD01).
constexpr std::uint32_t kDownloadBuffer = 0x7E2000;
constexpr std::uint16_t kDownloadBufferSize = 0x1000;

}  // namespace sim::adapter
