/*
 * Carries 16-bit register accesses from the host to the chip and raises the interrupt line back
 * towards the host. Window offsets pass through Decode, and ReadRegister and WriteRegister
 * dispatch on the register number it gives. The two buffer paths hold state here: the host writes
 * select, then offset, waits until busy clears, and moves words through the matching data
 * register, which advances by itself. Chip events and the enable mask meet in UpdateLine.
 */
#include "sim/adapter/frontend/register_file.h"

#include <string>

namespace sim::adapter {

namespace {
constexpr vm::Nanoseconds kPathSetup = 1 * vm::kMicrosecond;  // offset write to data ready
}

RegisterFile::RegisterFile(Chip& chip, bool memory_mapped, bool pci_registers)
    : chip_(chip), memory_mapped_(memory_mapped), pci_registers_(pci_registers) {
    chip_.OnEventsChanged([this] { UpdateLine(); });
}

// Works the level out afresh from pull state, events and enable mask. A pulled adapter holds the
// line low, whatever events stay pending.
void RegisterFile::UpdateLine() {
    const bool level = !pulled_ && (chip_.Events() & int_enable_) != 0;
    // drive_ hears changes of level only: with events 0x0003 and enable 0x0001, clearing event bit
    // 1 keeps the line high and calls nothing.
    if (level == line_) return;
    line_ = level;
    if (drive_) drive_(level);
}

// Leaves *reg alone on failure. Under memory mapping offset 0x6C becomes 0x36, kData0, while 0x6E
// is reported as unaligned. A decoded number is even and below 64 but may still name no register;
// the dispatch switches catch that.
bool RegisterFile::Decode(std::uint32_t offset, std::uint32_t* reg) {
    if (memory_mapped_) {
        if (offset % 4 != 0 || offset >= 128) {
            chip_.anomalies().Unaligned("memory register offset " + std::to_string(offset));
            return false;
        }
        *reg = offset / 2;
        return true;
    }
    if (offset % 2 != 0 || offset >= 64) {
        chip_.anomalies().Unaligned("port register offset " + std::to_string(offset));
        return false;
    }
    *reg = offset;
    return true;
}

// Byte accesses never reach a register, so they cannot advance a data register by accident.
std::uint8_t RegisterFile::Read8(std::uint32_t offset) {
    if (pulled_) return 0xFF;
    chip_.anomalies().Unaligned("8-bit register read");
    (void)offset;
    return 0xFF;
}

void RegisterFile::Write8(std::uint32_t, std::uint8_t) {
    if (!pulled_) chip_.anomalies().Unaligned("8-bit register write");
}

// Serves a single register, zero-extended; the upper half does not come from the next one. A
// failed decode therefore gives 0x0000FFFF.
std::uint32_t RegisterFile::Read32(std::uint32_t offset) {
    if (pulled_) return 0xFFFFFFFFu;
    chip_.anomalies().Unaligned("32-bit register read");
    return Read16(offset);
}

void RegisterFile::Write32(std::uint32_t offset, std::uint32_t value) {
    if (pulled_) return;
    chip_.anomalies().Unaligned("32-bit register write");
    Write16(offset, static_cast<std::uint16_t>(value));
}

std::uint16_t RegisterFile::Read16(std::uint32_t offset) {
    if (pulled_) return 0xFFFF;
    std::uint32_t r = 0;
    if (!Decode(offset, &r)) return 0xFFFF;
    return ReadRegister(r);
}

void RegisterFile::Write16(std::uint32_t offset, std::uint16_t value) {
    if (pulled_) return;
    std::uint32_t r = 0;
    if (Decode(offset, &r)) WriteRegister(r, value);
}

// Takes a register number, not a window offset. Reading a data register has a side effect: it
// moves the path or aux address on by a word. An unknown register reads 0, unlike the 0xFFFF of a
// failed decode.
std::uint16_t RegisterFile::ReadRegister(std::uint32_t r) {
    if (pulled_) return 0xFFFF;
    switch (r) {
        case reg::kCommand:
            return chip_.CommandBusy() ? 0x8000 : 0;
        case reg::kParam0:
            return chip_.Param(0);
        case reg::kParam1:
            return chip_.Param(1);
        case reg::kParam2:
            return chip_.Param(2);
        case reg::kStatus:
            return chip_.Status();
        case reg::kResp0:
            return chip_.Response(0);
        case reg::kResp1:
            return chip_.Response(1);
        case reg::kResp2:
            return chip_.Response(2);
        case reg::kInfoFid:
            return chip_.InfoFid();
        case reg::kControl:
            return chip_.AuxControl();
        case reg::kSleepRequest:
            return 0;
        case reg::kSelect0:
            return paths_[0].select;
        case reg::kSelect1:
            return paths_[1].select;
        // Returns the offset before rounding to a word, with the state flags above it. SetOffset
        // keeps 12 bits, so they cannot collide: offset 0x02C reads 0x802C while busy and 0x402C
        // after a failed setup.
        case reg::kOffset0:
        case reg::kOffset1: {
            const Path& p = paths_[r == reg::kOffset0 ? 0 : 1];
            return static_cast<std::uint16_t>(p.offset | (p.busy ? kOffsetBusy : 0) |
                                              (p.error ? kOffsetError : 0));
        }
        case reg::kRxFid:
            return chip_.RxFid();
        case reg::kAllocFid:
            return chip_.AllocFid();
        case reg::kTxComplFid:
            return chip_.TxComplFid();
        case reg::kSwSupport0:
            return chip_.SoftwareSupport(0);
        case reg::kSwSupport1:
            return chip_.SoftwareSupport(1);
        case reg::kSwSupport2:
            return chip_.SoftwareSupport(2);
        case reg::kConfigOption:
        case reg::kHostControl:
            if (!pci_registers_) break;
            return r == reg::kConfigOption ? chip_.ConfigOption() : chip_.HostControl();
        case reg::kEvStat:
            return chip_.Events();
        case reg::kIntEn:
            return int_enable_;
        case reg::kEvAck:
            return 0;
        case reg::kData0:
            return DataRead(0);
        case reg::kData1:
            return DataRead(1);
        case reg::kAuxPage:
            return aux_page_;
        case reg::kAuxOffset:
            return aux_offset_;
        case reg::kAuxData:
            return AuxData(false, 0);
        default:
            break;
    }
    chip_.anomalies().OutOfRange("read of register " + std::to_string(r));
    return 0;
}

void RegisterFile::WriteRegister(std::uint32_t r, std::uint16_t value) {
    if (pulled_) return;
    switch (r) {
        case reg::kCommand:
            chip_.WriteCommand(value);
            return;
        case reg::kParam0:
            chip_.SetParam(0, value);
            return;
        case reg::kParam1:
            chip_.SetParam(1, value);
            return;
        case reg::kParam2:
            chip_.SetParam(2, value);
            return;
        case reg::kControl:
            chip_.WriteAuxControl(value);
            return;
        case reg::kSleepRequest:
            chip_.WriteSleepRequest(value);
            return;
        // Changes the FID alone; position and flags stay as they are until the offset register is
        // written, so the host selects first.
        case reg::kSelect0:
            paths_[0].select = value;
            return;
        case reg::kSelect1:
            paths_[1].select = value;
            return;
        case reg::kOffset0:
            SetOffset(0, value);
            return;
        case reg::kOffset1:
            SetOffset(1, value);
            return;
        case reg::kSwSupport0:
            chip_.WriteSoftwareSupport(0, value);
            return;
        case reg::kSwSupport1:
            chip_.WriteSoftwareSupport(1, value);
            return;
        case reg::kSwSupport2:
            chip_.WriteSoftwareSupport(2, value);
            return;
        case reg::kConfigOption:
            if (!pci_registers_) break;
            chip_.WriteConfigOption(static_cast<std::uint8_t>(value));
            return;
        case reg::kHostControl:
            if (!pci_registers_) break;
            chip_.WriteHostControl(static_cast<std::uint8_t>(value));
            return;
        case reg::kIntEn:
            int_enable_ = value;
            UpdateLine();
            return;
        case reg::kEvAck:
            chip_.Acknowledge(value);
            return;
        case reg::kData0:
            DataWrite(0, value);
            return;
        case reg::kData1:
            DataWrite(1, value);
            return;
        case reg::kAuxPage:
            aux_page_ = value;
            chip_.AuxAddressed();
            return;
        case reg::kAuxOffset:
            // The kept bits are the byte offset in a 128-byte page and bit 12, which AuxData
            // passes on as `second`. 0x2010 is reported and stored as 0x0010.
            if (value & ~0x107Fu) chip_.anomalies().OutOfRange("aux offset bits");
            aux_offset_ = static_cast<std::uint16_t>(value & 0x107F);
            chip_.AuxAddressed();
            return;
        case reg::kAuxData:
            AuxData(true, value);
            return;
        default:
            break;
    }
    chip_.anomalies().OutOfRange("write of register " + std::to_string(r));
}

// Opens a session on a path. The buffer is checked only when the setup time is over, so a bad FID
// or offset shows up then, in the error flag. Writing the offset again clears it.
void RegisterFile::SetOffset(int index, std::uint16_t value) {
    Path& p = paths_[index];
    if (chip_.Asleep()) chip_.anomalies().WrongState("buffer path used while the chip sleeps");
    if (value & 0xF000) chip_.anomalies().OutOfRange("buffer path offset bits");
    p.offset = static_cast<std::uint16_t>(value & 0x0FFF);
    // An odd offset starts at the word that holds it: hosts rely on it.
    p.position = p.offset & ~1u;
    p.busy = true;
    p.error = false;
    p.corrupt = false;
    // A second offset write within the wait makes the first callback's token stale. Without the
    // token that callback would clear busy too early for the second write.
    const std::uint64_t token = ++p.token;
    // A path stuck at this point schedules nothing and stays busy, even if it is unstuck later,
    // until another offset write.
    if (p.stuck) return;
    chip_.After(kPathSetup, [this, index, token] {
        Path& q = paths_[index];
        if (q.token != token || q.stuck) return;
        q.busy = false;
        auto* buf = chip_.Buffer(q.select);
        if (buf == nullptr || q.position >= buf->size()) {
            q.error = true;
            chip_.anomalies().OutOfRange("buffer path to FID " + std::to_string(q.select));
        }
        // A positive count is used up one session at a time; a negative one never runs out.
        if (q.corrupt_sessions != 0) {
            if (q.corrupt_sessions > 0) --q.corrupt_sessions;
            q.corrupt = true;
        }
    });
}

// Takes the word at the position, low byte first, and steps by two. In a 10-byte buffer position 8
// is the last that reads; at 10 the answer is 0 and the position stays.
std::uint16_t RegisterFile::DataRead(int index) {
    Path& p = paths_[index];
    auto* buf = p.busy || p.error || chip_.Asleep() ? nullptr : chip_.Buffer(p.select);
    if (buf == nullptr || p.position + 2 > buf->size()) {
        chip_.anomalies().WrongState("buffer path data read not ready or past the end");
        return 0;
    }
    std::uint16_t v =
        static_cast<std::uint16_t>((*buf)[p.position] | ((*buf)[p.position + 1] << 8));
    p.position += 2;
    if (p.corrupt) {
        p.corrupt = false;
        v ^= 0x5A5A;  // the path hands back a damaged word once per damaged session
    }
    return v;
}

void RegisterFile::DataWrite(int index, std::uint16_t value) {
    Path& p = paths_[index];
    auto* buf = p.busy || p.error || chip_.Asleep() ? nullptr : chip_.Buffer(p.select);
    if (buf == nullptr || p.position + 2 > buf->size()) {
        chip_.anomalies().WrongState("buffer path data write not ready or past the end");
        return;
    }
    // A refused word leaves the position where it was.
    if (chip_.HeldByChip(p.select)) {
        chip_.anomalies().WrongState("write to a FID the chip holds for transmit");
        return;
    }
    (*buf)[p.position] = static_cast<std::uint8_t>(value);
    (*buf)[p.position + 1] = static_cast<std::uint8_t>(value >> 8);
    p.position += 2;
}

// Page and offset form one byte address: page 2, offset 0x7E gives 0x17E. After the word, 0x180 is
// split back into page 3, offset 0, so a run crosses pages without a new address from the host.
// Bit 12 is left out of the sum and put back afterwards, so a carry cannot alter it.
std::uint16_t RegisterFile::AuxData(bool write, std::uint16_t value) {
    const bool second = (aux_offset_ & 0x1000) != 0;
    const std::uint32_t address =
        (static_cast<std::uint32_t>(aux_page_) << 7) | (aux_offset_ & 0x7F);
    std::uint16_t result = 0;
    if (write) {
        chip_.AuxWrite(address, second, value);
    } else {
        result = chip_.AuxRead(address, second);
    }
    const std::uint32_t next = address + 2;  // the chip advances after every word
    aux_page_ = static_cast<std::uint16_t>(next >> 7);
    aux_offset_ = static_cast<std::uint16_t>((next & 0x7F) | (second ? 0x1000 : 0));
    return result;
}

}  // namespace sim::adapter
