// A simulated Velor adapter in one slot of a virtual machine: the chip (MAC and firmware) behind
// the PCI, PC Card or legacy ISA register file, plugged into the machine's bus.
//
// Test-facing API in short:
//   AdapterOptions o;                    // bus type, resources, and o.chip for the chip:
//   o.bus = BusType::kPci;               //   station address, serial, platform id, memory
//   o.chip.platform_id = 0x8013;         //   variant, firmware at power-on and its level,
//   o.chip.power_on = FirmwareState::kNone;  // capabilities, shared non-volatile memory
//   Adapter a(machine, o);               // attaches registers, attribute memory or PCI slot
//   a.Resources();                       // what the framework host reports to a driver
//   a.AttachRadio(&port);                // the air (or a test radio); the chip is the listener
//   a.registers().ReadRegister(reg::kEvStat);  // or go through machine.bus() like a driver
// Faults (each shows the symptom a driver would see):
//   a.StickCommandBusy()                 busy bit set by the next command never clears
//   a.FailCommand(code, result, times)   that command completes with error status bits
//   a.DropAllocationEvents(n)            allocation events (allocate or reclaim) never come
//   a.CorruptBufferReads(path, n)        the next n read sessions on a buffer path read wrong
//   a.StickBufferPath(path)              the path's offset busy bit never clears
//   a.RaiseFatal(bits)                   fatal event bits (0x0F40) appear
//   a.Pull(glitch)                       card gone: every register reads 0xFFFF from now on;
//                                        with glitch the line pulses once as the card leaves
//   a.AnswerRecordWithId(id, other), a.AnswerRecordEmpty(id)   malformed record answers
//   a.BreakRam()                         chip memory stops keeping what is written
//   a.PowerDown(), a.PowerUp()           device state D3 and back: RAM and records are lost
// Unexpected accesses never crash the model; a.Unexpected() counts them by kind.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/machine/device_resources.h"
#include "platform/machine/machine.h"
#include "sim/adapter/chip/chip.h"
#include "sim/adapter/frontend/attribute_memory.h"
#include "sim/adapter/frontend/pci_config.h"
#include "sim/adapter/frontend/register_file.h"

namespace sim::adapter {

enum class BusType { kPci, kPcCard, kIsa };

struct AdapterOptions {
    BusType bus = BusType::kPcCard;
    std::uint64_t io_base = 0x300;           // PC Card and ISA register ports (64 bytes)
    std::uint64_t memory_base = 0xFEBF0000;  // PCI registers (128 bytes)
    std::uint64_t attribute_base = 0xD4000;  // PC Card attribute memory
    std::uint32_t attribute_length = 0x1000;
    std::uint32_t interrupt = 10;
    std::uint32_t slot = 0;  // PCI slot or PC Card socket
    ChipOptions chip;
};

class Adapter {
  public:
    Adapter(vm::Machine& machine, AdapterOptions options);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    vm::DeviceResources Resources() const;
    const AdapterOptions& options() const { return options_; }
    Chip& chip() { return *chip_; }
    RegisterFile& registers() { return *registers_; }
    AttributeMemory* attribute_memory() { return attribute_.get(); }
    PciConfig* pci_config() { return pci_.get(); }
    bool InterruptAsserted() const { return line_; }
    void AttachRadio(RadioPort* port) { chip_->AttachRadio(port); }
    RadioListener& listener() { return *chip_; }

    void StickCommandBusy() { chip_->faults().command_busy_forever = true; }
    void FailCommand(std::uint16_t code, std::uint16_t result_code = result::kInjected,
                     int times = 1);
    void DropAllocationEvents(int count = -1) { chip_->faults().drop_alloc_events = count; }
    void CorruptBufferReads(int path, int sessions) { registers_->CorruptReads(path, sessions); }
    void StickBufferPath(int path) { registers_->StickBufferPath(path, true); }
    void RaiseFatal(std::uint16_t bits) { chip_->RaiseFatal(bits); }
    void Pull(bool glitch = false);
    void AnswerRecordWithId(std::uint16_t id, std::uint16_t answered) {
        chip_->faults().record_wrong_id[id] = answered;
    }
    void AnswerRecordEmpty(std::uint16_t id) { chip_->faults().record_zero_length[id] = true; }
    void BreakRam() { chip_->faults().ram_broken = true; }
    // The bus removes power in device state D3 and restores it for D0.
    void PowerDown() { chip_->PowerDown(); }
    void PowerUp() { chip_->PowerUp(); }
    const Anomalies& Unexpected() { return chip_->anomalies(); }

  private:
    void Drive(bool level);

    vm::Machine& machine_;
    AdapterOptions options_;
    std::unique_ptr<Chip> chip_;
    std::unique_ptr<RegisterFile> registers_;
    std::unique_ptr<AttributeMemory> attribute_;
    std::unique_ptr<PciConfig> pci_;
    bool line_ = false;
};

}  // namespace sim::adapter
