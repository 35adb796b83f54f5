// A host's view of one simulated adapter, for tests: register access through the machine's bus
// (port or memory mapped as the bus type says) and the plain register sequences a host uses to
// talk to the chip. Written from the register map only; no driver code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine/machine.h"
#include "sim/adapter/adapter.h"

namespace adapter_test {

using namespace sim::adapter;

// Outcome of one command. When completed is false the other fields are still 0, so Result() looks
// like success; check completed first.
struct Cmd {
    bool completed = false;
    std::uint16_t status = 0;
    std::uint16_t resp0 = 0;
    // Keeps the result code in bits 8 to 14 without shifting it down, so compare with result::kX
    // << 8. The command code in the low bits is dropped.
    std::uint16_t Result() const { return status & 0x7F00; }
};

// Holds no chip state of its own: it works through Read and Write, and waits by running the
// machine's simulated time. Both references must outlive it.
class Host {
  public:
    Host(vm::Machine& m, Adapter& a) : m_(m), a_(a) {}

    bool pci() const { return a_.options().bus == BusType::kPci; }
    std::uint16_t Read(std::uint32_t r) {
        // Registers are named by port offset. PCI memory spreads them to twice that, so event
        // status at 0x30 is found at 0x60.
        return pci() ? m_.bus().MemRead16(a_.options().memory_base + 2 * r)
                     : m_.bus().PortRead16(a_.options().io_base + r);
    }
    void Write(std::uint32_t r, std::uint16_t v) {
        if (pci()) {
            m_.bus().MemWrite16(a_.options().memory_base + 2 * r, v);
        } else {
            m_.bus().PortWrite16(a_.options().io_base + r, v);
        }
    }
    void Stall(vm::Nanoseconds ns = 10 * vm::kMicrosecond) { m_.RunFor(ns); }
    // Polls `r` until (value & mask) == want, 10 us apart; false after `polls`.
    bool Poll(std::uint32_t r, std::uint16_t mask, std::uint16_t want, int polls) {
        // Reads before waiting, so a condition that already holds costs no simulated time. With
        // polls = 1 there is one read, then a 10 us stall on failure.
        for (int i = 0; i < polls; ++i) {
            if ((Read(r) & mask) == want) return true;
            Stall();
        }
        return false;
    }

    Cmd Command(std::uint16_t code, std::uint16_t p0 = 0, std::uint16_t p1 = 0,
                std::uint16_t p2 = 0, int timeout_ms = 1000) {
        Cmd c;
        // Polls are 10 us apart, so 100 make a millisecond. The limit applies to each of the two
        // waits, not to their sum.
        const int n = timeout_ms * 100;
        if (!Poll(reg::kCommand, 0x8000, 0, n)) return c;
        Write(reg::kParam0, p0);
        Write(reg::kParam1, p1);
        Write(reg::kParam2, p2);
        // This write starts the command, so the parameters must already be in place.
        Write(reg::kCommand, code);
        if (!Poll(reg::kEvStat, ev::kCmd, ev::kCmd, n)) return c;
        c.completed = true;
        c.status = Read(reg::kStatus);
        c.resp0 = Read(reg::kResp0);
        // Acknowledged after status and response are read. Until then the chip holds the answer
        // and ignores a new command.
        Write(reg::kEvAck, ev::kCmd);
        return c;
    }

    // Path 0 or 1 picks one of two independent select/offset/data register sets. Writing the
    // offset starts the seek, so the buffer id goes first. True means the busy bit cleared within
    // 50 ms, not that the position is valid: an unknown buffer id also returns true, with the
    // error bit set in the offset register.
    bool Seek(int path, std::uint16_t fid, std::uint16_t offset) {
        Write(path ? reg::kSelect1 : reg::kSelect0, fid);
        Write(path ? reg::kOffset1 : reg::kOffset0, offset);
        return Poll(path ? reg::kOffset1 : reg::kOffset0, 0x8000, 0, 5000);
    }
    // Reads use path 1 and writes path 0, so neither disturbs the other's position. The data
    // register advances by itself, so one seek serves n words. Empty when the seek timed out.
    std::vector<std::uint16_t> ReadWords(std::uint16_t fid, std::uint16_t offset, std::size_t n) {
        std::vector<std::uint16_t> w;
        if (!Seek(1, fid, offset)) return w;
        for (std::size_t i = 0; i < n; ++i) w.push_back(Read(reg::kData1));
        return w;
    }
    bool WriteWords(std::uint16_t fid, std::uint16_t offset, const std::vector<std::uint16_t>& w) {
        if (!Seek(0, fid, offset)) return false;
        for (auto v : w) Write(reg::kData0, v);
        return true;
    }
    std::vector<std::uint8_t> ReadBytes(std::uint16_t fid, std::uint16_t offset, std::size_t n) {
        // Rounds up to whole words: 5 bytes take 3 words, and the sixth byte is cut off below.
        auto w = ReadWords(fid, offset, (n + 1) / 2);
        std::vector<std::uint8_t> b;
        for (auto v : w) {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        // The min keeps a failed, empty read empty instead of growing it to n zero bytes.
        b.resize(std::min(b.size(), n));
        return b;
    }
    bool WriteBytes(std::uint16_t fid, std::uint16_t offset, const std::vector<std::uint8_t>& b) {
        std::vector<std::uint16_t> w;
        // An odd last byte is padded with zero, so 1, 2, 3 becomes 0x0201, 0x0003 and the byte
        // after the data is overwritten too.
        for (std::size_t i = 0; i < b.size(); i += 2)
            w.push_back(static_cast<std::uint16_t>(b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0)));
        return WriteWords(fid, offset, w);
    }

    // Record read: the data words, or nothing when the chip refused.
    std::optional<std::vector<std::uint16_t>> ReadRecord(std::uint16_t id) {
        // The chip stages the record in a buffer that answers to the record id, which is why the
        // id serves as the buffer id below.
        Cmd c = Command(cmd::kAccessRead, id, 0, 0, 200);
        if (!c.completed || c.Result()) return std::nullopt;
        auto head = ReadWords(id, 0, 2);
        // The length word counts the id word plus the data. Zero is turned away here because the
        // subtraction below would wrap to a huge count.
        if (head.size() != 2 || head[1] != id || head[0] == 0) return std::nullopt;
        // Data starts at byte 4, after length and id; a length of 5 means 4 data words.
        return ReadWords(id, 4, head[0] - 1u);
    }
    Cmd WriteRecord(std::uint16_t id, const std::vector<std::uint16_t>& data) {
        std::vector<std::uint16_t> rec{static_cast<std::uint16_t>(data.size() + 1), id};
        rec.insert(rec.end(), data.begin(), data.end());
        // The record has to be staged before the command that makes the chip take it. Writing {1}
        // stages 2, id, 1.
        WriteWords(id, 0, rec);
        return Command(cmd::kAccessWrite, id, 0, 0, 200);
    }
    // A byte count followed by zero-padded text, low byte first: "net" gives 3, 0x656E, 0x0074 and
    // zeros. The default 17 words hold the count and 32 bytes; s must fit in 2 * (words - 1)
    // bytes.
    static std::vector<std::uint16_t> Text(const std::string& s, std::size_t words = 17) {
        std::vector<std::uint16_t> w(words, 0);
        w[0] = static_cast<std::uint16_t>(s.size());
        for (std::size_t i = 0; i < s.size(); ++i)
            w[1 + i / 2] |=
                static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[i]) << (8 * (i % 2)));
        return w;
    }

    // Aux port: enable with keys (or disable); true when the control register got there.
    bool SetAux(bool enable, std::array<std::uint16_t, 3> keys = kAuxKeys) {
        // The keys travel in the command parameter registers and must be there before the control
        // write. Command() rewrites all three, so the two do not interfere.
        Write(reg::kParam0, keys[0]);
        Write(reg::kParam1, keys[1]);
        Write(reg::kParam2, keys[2]);
        // Goes on if the register is already at its target or its low 14 bits are clear, and gives
        // up otherwise.
        if (!Poll(reg::kControl, 0xFFFF, enable ? 0xC000 : 0, 1) &&
            !Poll(reg::kControl, 0x3FFF, 0, 1))
            return false;
        if (Read(reg::kControl) == (enable ? 0xC000 : 0)) return true;
        // 0x8000 requests enable and 0x4000 disable; the settled states are 0xC000 and 0. The poll
        // below allows 100 ms.
        Write(reg::kControl, enable ? 0x8000 : 0x4000);
        return Poll(reg::kControl, 0xFFFF, enable ? 0xC000 : 0, 10000);
    }
    void AuxSeek(std::uint32_t address) {
        // Bit 31 selects the second address space and is not part of the address. For 0x80000123
        // the rest is 0x123, giving page 2 and offset 0x23, written as 0x1023 with the space bit.
        const bool second = (address >> 31) != 0;
        address &= 0x7FFFFFFF;
        if (pci()) address &= second ? 0x1FFFF : 0x7FFFF;  // all a memory-mapped host can reach
        Write(reg::kAuxPage, static_cast<std::uint16_t>(address >> 7));
        Write(reg::kAuxOffset,
              static_cast<std::uint16_t>((address & 0x7F) | (second ? 0x1000 : 0)));
    }
    void AuxWrite(std::uint32_t address, const std::vector<std::uint16_t>& w) {
        AuxSeek(address);
        for (auto v : w) Write(reg::kAuxData, v);
    }
    std::vector<std::uint16_t> AuxRead(std::uint32_t address, std::size_t n) {
        AuxSeek(address);
        std::vector<std::uint16_t> w;
        for (std::size_t i = 0; i < n; ++i) w.push_back(Read(reg::kAuxData));
        return w;
    }

    // The reset sequence with a host control value, through PCI registers or attribute memory.
    void WriteCor(std::uint8_t v) {
        if (pci()) {
            Write(reg::kConfigOption, v);
        } else {
            // Without PCI registers, the configuration option byte is reached through attribute
            // memory.
            m_.bus().MemWrite8(a_.options().attribute_base + 0x3E0, v);
        }
    }
    void WriteHc(std::uint8_t v) {
        if (pci()) {
            Write(reg::kHostControl, v);
        } else {
            m_.bus().MemWrite8(a_.options().attribute_base + 0x3E2, v);
        }
    }
    // 0xC5 is 0x45 with bit 7, the soft reset bit, set. Host control is written while reset is
    // still held, and 0x45 then releases it. No time runs after the release, so the caller does
    // the waiting.
    void Reset(std::uint8_t host_control) {
        WriteCor(0xC5);
        Stall(50 * vm::kMicrosecond);
        WriteCor(0xC5);
        Stall(100 * vm::kMicrosecond);
        WriteHc(host_control);
        Stall(100 * vm::kMicrosecond);
        WriteCor(0x45);
    }
    // The same sequence without touching host control.
    void ResetPlain() {
        WriteCor(0xC5);
        Stall(100 * vm::kMicrosecond);
        WriteCor(0xC5);
        Stall(100 * vm::kMicrosecond);
        WriteCor(0x45);
    }

    // Allocates a transmit buffer and waits for its allocation event; 0 when none came.
    std::uint16_t Allocate(std::uint16_t size = 2372) {
        Cmd c = Command(cmd::kAllocate, size, 0, 0, 100);
        if (!c.completed || c.Result()) return 0;
        // Completion of the command does not deliver the buffer; that comes with a separate event,
        // waited for up to 100 ms.
        if (!Poll(reg::kEvStat, ev::kAlloc, ev::kAlloc, 10000)) return 0;
        // The buffer id is taken before its event is acknowledged.
        const std::uint16_t fid = Read(reg::kAllocFid);
        Write(reg::kEvAck, ev::kAlloc);
        return fid;
    }

    // Waits for an information frame and returns its words (length, type, data).
    std::optional<std::vector<std::uint16_t>> NextInfo(vm::Nanoseconds limit = vm::kSecond) {
        if (!m_.RunUntil([&] { return (Read(reg::kEvStat) & ev::kInfo) != 0; }, limit))
            return std::nullopt;
        const std::uint16_t fid = Read(reg::kInfoFid);
        auto head = ReadWords(fid, 0, 1);
        // The length word does not count itself, hence the extra word.
        auto words = ReadWords(fid, 0, head.at(0) + 1u);
        Write(reg::kEvAck, ev::kInfo);
        return words;
    }
    // Waits for a received frame and returns its buffer (descriptor and body).
    std::optional<std::vector<std::uint8_t>> NextRx(vm::Nanoseconds limit = vm::kSecond) {
        if (!m_.RunUntil([&] { return (Read(reg::kEvStat) & ev::kRx) != 0; }, limit))
            return std::nullopt;
        const std::uint16_t fid = Read(reg::kRxFid);
        auto head = ReadBytes(fid, 0, 60);
        // The body length sits low byte first at bytes 44 and 45 of the 60-byte descriptor. 0x2A,
        // 0x00 means 42, so 102 bytes are read in the second pass.
        const std::uint16_t len = static_cast<std::uint16_t>(head[44] | head[45] << 8);
        auto all = ReadBytes(fid, 0, 60u + len);
        Write(reg::kEvAck, ev::kRx);
        return all;
    }

  private:
    vm::Machine& m_;
    Adapter& a_;
};

}  // namespace adapter_test
