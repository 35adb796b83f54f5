// The host's side of a driver fuzz input: a list of steps, each a query or a set with its buffer
// (on the protocols' road through the framework, or the applications' road through the device's
// statistics I/O control at any alignment), a change on the air the link reacts to, time passing,
// a send or a reset. Requests on airusb pend and complete through the USB path and the driver's
// completion timer; a short wait leaves one outstanding while the next steps run.
//
// A step is one byte: the low four bits say what, the high four an argument (the wait, the
// alignment). A request code is a byte: 0xFF, then the code itself (four bytes, low first), or
// else an index into the target's table. A buffer is its length (two bytes) and its bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/private/private_oids.h"
#include "fuzz/driver_bench.h"
#include "fuzz/fuzz_reader.h"
#include "platform/kernel/le_bytes.h"
#include "platform/ndis/ntddndis.h"

namespace fuzzbench {

class HostSteps {
  public:
    static constexpr std::size_t kMaxBuffer = 4096;
    // Longer than airusb takes to give up on an answer that never comes (its one-second tick).
    static constexpr vm::Nanoseconds kLongWait = 5 * vm::kSecond;

    HostSteps(DriverBench& bench, std::span<const NDIS_OID> codes) : b_(bench), codes_(codes) {
        if (auto found = b_.machine.devices().Find(b_.adapter->config.device_name))
            device_ = found->Open();
    }

    // Sends the applications' requests through a library call instead of the raw I/O control
    // (the private target uses airgate's MacIoctl); returns whether the driver took it.
    std::function<bool(NDIS_OID code, std::uint8_t* buffer, std::uint32_t length)> library;

    // Requests the driver answered with success, and those that pended and were resumed.
    std::uint64_t succeeded = 0;
    std::uint64_t resumed = 0;

    void Run(Reader& in) {
        while (!in.empty() && b_.running()) {
            Step(in);
            b_.NoticeRemoval();
            b_.Check();
        }
        Settle();
    }

  private:
    static bool DrivesTheChip(NDIS_OID code) {
        switch (code) {
            case core::OID_AIR_CHIP_COMMAND:
            case core::OID_AIR_AUX_MEMORY:
            case core::OID_AIR_AUX_MEMORY_WRITE:
            case core::OID_AIR_GET_MEMORY:
            case core::OID_AIR_SET_MEMORY:
                return true;
            default:
                return false;
        }
    }
    NDIS_OID Code(Reader& in) {
        const std::uint8_t pick = in.Byte();
        const NDIS_OID code =
            pick == 0xFF || codes_.empty() ? in.Long() : codes_[pick % codes_.size()];
        // The engineering transfers and commands drive the chip as their caller says (memory
        // moved with the aux port closed, any command with any FID): from then on the chip's
        // complaints are the caller's, not the driver's. Every other code keeps the chip check.
        if (DrivesTheChip(code)) b_.check_chip = false;
        return code;
    }
    // Exactly as long as it says, so that a read past its end is seen; what the input lacks
    // is zero.
    static std::vector<std::uint8_t> Buffer(Reader& in) {
        const std::size_t length = in.Word() % (kMaxBuffer + 1);
        std::vector<std::uint8_t> buffer = in.Bytes(length);
        buffer.resize(length, 0);
        return buffer;
    }

    void Step(Reader& in) {
        const std::uint8_t op = in.Byte();
        const std::uint8_t arg = op >> 4;
        const vm::Nanoseconds wait = arg == 0 ? kLongWait : arg * 200 * vm::kMicrosecond;
        switch (op & 0x0F) {
            case 0: {
                const NDIS_OID code = Code(in);
                Answered(b_.host.Query(b_.adapter, code, Buffer(in), wait));
                break;
            }
            case 1: {
                const NDIS_OID code = Code(in);
                Answered(b_.host.Set(b_.adapter, code, Buffer(in), wait));
                break;
            }
            case 2: {
                const NDIS_OID code = Code(in);
                Control(code, Buffer(in), arg & 7);
                break;
            }
            case 3: {  // set, then query the same code
                const NDIS_OID code = Code(in);
                Answered(b_.host.Set(b_.adapter, code, Buffer(in), kLongWait));
                Answered(b_.host.Query(b_.adapter, code, Buffer(in), kLongWait));
                break;
            }
            case 4:
                Air(arg);
                break;
            case 5:
                b_.machine.RunFor(in.Byte() * vm::kMillisecond);
                break;
            case 6: {  // a frame to send: an Ethernet header and what follows
                std::vector<std::uint8_t> frame = in.Bytes(14 + in.Byte());
                if (frame.size() >= 14) b_.host.Send(b_.adapter, {frame});
                break;
            }
            case 7:
                b_.host.Reset(b_.adapter);
                break;
            default:
                b_.machine.RunFor(vm::kMillisecond);
                break;
        }
    }

    void Answered(const ndis::RequestResult& r) {
        if (r.status == NDIS_STATUS_SUCCESS) ++succeeded;
        if (r.pended && r.status != NDIS_STATUS_PENDING) ++resumed;
        if (r.bytes_done > r.buffer.size() && r.status == NDIS_STATUS_SUCCESS)
            Finding("an answer claims more bytes than its buffer holds");
    }

    // The applications' road: a query (or a set sent as one) whose buffer starts `alignment`
    // bytes into an eight-byte word.
    void Control(NDIS_OID code, std::vector<std::uint8_t> buffer, std::uint32_t alignment) {
        if (library) {
            // The caller's buffer ends where its length says, `alignment` bytes into a word.
            std::vector<std::uint8_t> block(alignment + buffer.size());
            std::copy(buffer.begin(), buffer.end(), block.begin() + alignment);
            if (library(code, buffer.empty() ? nullptr : block.data() + alignment,
                        static_cast<std::uint32_t>(buffer.size())))
                ++succeeded;
            return;
        }
        if (device_ == nullptr) return;
        std::vector<std::uint8_t> input(4);
        le::Write32(input, 0, code);
        auto request = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS, input,
                                                       static_cast<std::uint32_t>(buffer.size()));
        request->output() = std::move(buffer);
        request->set_output_alignment(alignment);
        device_->Control(request);
        b_.machine.RunUntil([&] { return request->completed(); }, kLongWait);
        if (!request->completed()) {
            outstanding_.push_back(request);
        } else if (request->error() == vm::kIoSuccess) {
            ++succeeded;
        }
    }

    // The link comes and goes as the access point and the air change.
    void Air(std::uint8_t what) {
        const sim::air::MacAddress own{0x02, 0x56, 0x4C, 0x00, 0x00, 0x01};
        switch (what % 6) {
            case 0:
                b_.ap.Stop();
                break;
            case 1:
                b_.ap.Start();
                break;
            case 2:
                b_.ap.Deauthenticate(own, 1);
                break;
            case 3:
                b_.ap.Disassociate(own, 8);
                break;
            case 4:
                b_.medium.SetRadioInRange(DriverBench::kRadio, false);
                break;
            default:
                b_.medium.SetRadioInRange(DriverBench::kRadio, true);
                break;
        }
        b_.machine.RunFor(vm::kMillisecond);
    }

    // Whatever is outstanding ends within a few seconds: the driver's request time-out and the
    // framework's hang check bound it.
    void Settle() {
        b_.machine.RunFor(kLongWait);
        b_.NoticeRemoval();
        b_.Check();
        if (b_.running() && (b_.adapter->query_pending || b_.adapter->set_pending))
            Finding("a request never completed");
        for (const auto& request : outstanding_) {
            if (!request->completed() && b_.running())
                Finding("an application's request never completed");
        }
    }

    DriverBench& b_;
    std::span<const NDIS_OID> codes_;
    std::unique_ptr<vm::DeviceFile> device_;
    std::vector<std::shared_ptr<vm::IoRequest>> outstanding_;
};

}  // namespace fuzzbench
