// The host interface register file of the PCI / PC Card / ISA adapter: 16-bit registers at the
// plain offsets (port I/O) or at doubled offsets (PCI memory mapping). It keeps what belongs to
// the bus side (interrupt enable, the two buffer paths, the aux address registers) and passes
// everything else to the chip. The interrupt line follows event status AND interrupt enable.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/machine/bus.h"
#include "platform/machine/scheduler.h"
#include "sim/adapter/chip/chip.h"

namespace sim::adapter {

// Register numbers: the port offset of each register.
namespace reg {
constexpr std::uint32_t kCommand = 0x00, kParam0 = 0x02, kParam1 = 0x04, kParam2 = 0x06,
                        kStatus = 0x08, kResp0 = 0x0A, kResp1 = 0x0C, kResp2 = 0x0E,
                        kInfoFid = 0x10, kControl = 0x14, kSleepRequest = 0x16, kSelect0 = 0x18,
                        kSelect1 = 0x1A, kOffset0 = 0x1C, kOffset1 = 0x1E, kRxFid = 0x20,
                        kAllocFid = 0x22, kTxComplFid = 0x24, kConfigOption = 0x26,
                        kSwSupport0 = 0x28, kSwSupport1 = 0x2A, kSwSupport2 = 0x2C,
                        kHostControl = 0x2E, kEvStat = 0x30, kIntEn = 0x32, kEvAck = 0x34,
                        kData0 = 0x36, kData1 = 0x38, kAuxPage = 0x3A, kAuxOffset = 0x3C,
                        kAuxData = 0x3E;
}  // namespace reg

constexpr std::uint16_t kOffsetBusy = 0x8000;
constexpr std::uint16_t kOffsetError = 0x4000;

class RegisterFile : public vm::RegisterWindow {
  public:
    // `memory_mapped`: registers at doubled offsets. `pci_registers`: the configuration option
    // and host control registers exist in the file (PCI only).
    RegisterFile(Chip& chip, bool memory_mapped, bool pci_registers);

    std::uint8_t Read8(std::uint32_t offset) override;
    void Write8(std::uint32_t offset, std::uint8_t value) override;
    std::uint16_t Read16(std::uint32_t offset) override;
    void Write16(std::uint32_t offset, std::uint16_t value) override;
    std::uint32_t Read32(std::uint32_t offset) override;
    void Write32(std::uint32_t offset, std::uint32_t value) override;

    // Register access by port offset, whatever the mapping.
    std::uint16_t ReadRegister(std::uint32_t reg);
    void WriteRegister(std::uint32_t reg, std::uint16_t value);

    std::uint32_t WindowLength() const { return memory_mapped_ ? 128 : 64; }
    void OnLine(std::function<void(bool)> drive) { drive_ = std::move(drive); }
    void UpdateLine();

    // Faults of the bus side.
    void Pull() {
        pulled_ = true;
        UpdateLine();
    }
    bool Pulled() const { return pulled_; }
    void StickBufferPath(int path, bool stuck) { paths_.at(path).stuck = stuck; }
    void CorruptReads(int path, int sessions) { paths_.at(path).corrupt_sessions = sessions; }

  private:
    struct Path {
        std::uint16_t select = 0;
        std::uint16_t offset = 0;  // as written
        std::uint32_t position = 0;
        bool busy = false;
        bool error = false;
        bool stuck = false;
        bool corrupt = false;
        int corrupt_sessions = 0;
        std::uint64_t token = 0;
    };
    bool Decode(std::uint32_t offset, std::uint32_t* reg);
    void SetOffset(int index, std::uint16_t value);
    std::uint16_t DataRead(int index);
    void DataWrite(int index, std::uint16_t value);
    std::uint16_t AuxData(bool write, std::uint16_t value);

    Chip& chip_;
    bool memory_mapped_;
    bool pci_registers_;
    bool pulled_ = false;
    bool line_ = false;
    std::uint16_t int_enable_ = 0;
    std::array<Path, 2> paths_{};
    std::uint16_t aux_page_ = 0;
    std::uint16_t aux_offset_ = 0;
    std::function<void(bool)> drive_;
};

}  // namespace sim::adapter
