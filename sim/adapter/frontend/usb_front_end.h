// The USB front end of the adapter: its descriptors and the bulk message protocol, seen from the
// adapter's side. Messages from the host arrive on the bulk OUT endpoint, each in one transfer
// padded to a multiple of 64 bytes; responses, information frames and received frames leave on
// the bulk IN endpoint, one message per transfer. Behind it is the same chip as behind the
// register file: commands go through the chip's command path, records and memory straight to
// the chip, transmit frames into frame buffers the front end allocates from the chip.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "platform/usb/usb_device.h"
#include "sim/adapter/chip/chip.h"

namespace sim::adapter {

namespace usbmsg {
constexpr std::uint16_t kTxFrame = 0x0000;
constexpr std::uint16_t kCommand = 0x0001;
constexpr std::uint16_t kWriteRecord = 0x0002;
constexpr std::uint16_t kReadRecord = 0x0003;
constexpr std::uint16_t kWriteMemory = 0x0004;
constexpr std::uint16_t kReadMemory = 0x0005;
constexpr std::uint16_t kInfoFrame = 0x8000;
constexpr std::uint16_t kResponse = 0x8000;  // response type = request type | this
constexpr std::uint32_t kMaxMessage = 2496;  // the largest message either side handles
constexpr std::uint32_t kMaxMemoryWrite = 2362;
constexpr std::uint32_t kMaxMemoryRead = 2364;
constexpr std::uint32_t kPadding = 64;
}  // namespace usbmsg

struct UsbEndpoint {
    std::uint8_t address;  // bit 7: IN
    std::uint8_t type;     // 2 bulk, 3 interrupt (0 control, 1 isochronous)
    std::uint16_t max_packet;
};

struct UsbOptions {
    std::uint16_t vendor = 0xFFF0;
    std::uint16_t product = 0x0B01;
    std::uint8_t interfaces = 1;  // declared in the configuration descriptor
    std::vector<UsbEndpoint> endpoints{{0x83, 3, 8}, {0x81, 2, 64}, {0x02, 2, 64}};
    // Vendor descriptors appended to the configuration (a long configuration descriptor).
    std::uint16_t extra_config_bytes = 0;
    vm::Nanoseconds out_latency = 20 * vm::kMicrosecond;     // an OUT transfer on the wire
    vm::Nanoseconds in_latency = 20 * vm::kMicrosecond;      // a queued message reaching the host
    vm::Nanoseconds answer_latency = 50 * vm::kMicrosecond;  // record and memory requests
};

// Faults of the front end (the chip has its own, in chip().faults()).
struct UsbFaults {
    std::map<std::uint8_t, vm::UsbOutcome> pipe_outcome;  // endpoint -> how its transfers end
    std::map<std::uint8_t, int> pipe_fault_count;         // ... this many times (-1: always)
    int drop_responses = 0;        // the next responses are never sent (-1: all)
    std::uint16_t wrong_type = 0;  // non-zero: the next response carries this type word
    int duplicate_responses = 0;   // the next responses are sent twice (-1: all)
    // Late answers: the next responses are held back until the host's next message has come in.
    int held_responses = 0;
    std::optional<std::uint32_t> in_length;  // the next IN message is cut or padded to this
    std::uint64_t unplug_at_transfer = 0;    // unplug when this transfer (1-based) starts
};

class UsbFrontEnd : public vm::UsbDevice {
  public:
    UsbFrontEnd(Chip& chip, UsbOptions options);
    ~UsbFrontEnd() override;
    UsbFrontEnd(const UsbFrontEnd&) = delete;
    UsbFrontEnd& operator=(const UsbFrontEnd&) = delete;

    // ---- the device seam ----
    void Connect(vm::UsbBus* bus) override { bus_ = bus; }
    std::optional<std::vector<std::uint8_t>> GetDescriptor(std::uint8_t type, std::uint8_t index,
                                                           std::uint16_t language) override;
    bool SetConfiguration(std::uint8_t value) override;
    void StartTransfer(vm::UsbTransferId id, std::uint8_t endpoint,
                       std::span<const std::uint8_t> out, std::uint32_t in_room) override;
    void CancelTransfer(vm::UsbTransferId id) override;

    // ---- for tests ----
    // Puts a hand-built message on the IN queue, as if the adapter sent it.
    void Send(std::vector<std::uint8_t> message);
    // Surprise removal: the device leaves the bus and the chip stops.
    void Unplug();
    bool Plugged() const { return bus_ != nullptr; }
    UsbFaults& faults() { return faults_; }
    std::uint8_t Configuration() const { return configuration_; }
    // Every OUT transfer's length, in order, and the messages taken from them.
    const std::vector<std::uint32_t>& OutLengths() const { return out_lengths_; }
    const std::vector<std::vector<std::uint8_t>>& OutMessages() const { return out_messages_; }
    std::size_t QueuedIn() const { return in_queue_.size(); }
    std::uint64_t TransfersStarted() const { return transfers_started_; }
    std::uint64_t FramesTransmitted() const { return frames_sent_; }
    // When each of the last kInTimesKept IN messages was handed to the bus, in order.
    static constexpr std::size_t kInTimesKept = 4096;
    const std::deque<vm::Nanoseconds>& InTimes() const { return in_times_; }

  private:
    struct Work {
        bool frame = false;  // a transmit frame; otherwise a host command
        std::uint16_t code = 0;
        std::array<std::uint16_t, 3> params{};
        std::vector<std::uint8_t> bytes;  // the frame: descriptor and body
    };
    enum class Stage { kIdle, kHostCommand, kAllocate, kAwaitAllocation, kTransmit };

    std::vector<std::uint8_t> ConfigurationDescriptor() const;
    void Handle(std::span<const std::uint8_t> transfer);
    void Respond(std::vector<std::uint8_t> message);
    void AnswerSoon(std::vector<std::uint8_t> message);
    void ReadRecord(std::uint16_t id);
    void WriteRecord(std::span<const std::uint8_t> message);
    void WriteMemory(std::span<const std::uint8_t> message);
    void ReadMemory(std::span<const std::uint8_t> message);
    void Enqueue(Work work);
    void NextWork();
    void OnEvents();
    void TakeEvents();
    void OnCommandDone();
    void PumpIn();
    bool Faulted(std::uint8_t endpoint, vm::UsbOutcome& outcome);
    void CheckPadding(std::uint32_t transfer, std::uint32_t message);

    Chip& chip_;
    UsbOptions options_;
    UsbFaults faults_;
    vm::UsbBus* bus_ = nullptr;
    std::uint8_t configuration_ = 0;
    std::deque<vm::UsbTransferId> in_waiting_;
    std::deque<std::vector<std::uint8_t>> in_queue_;
    bool in_scheduled_ = false;
    bool in_events_ = false;
    bool events_again_ = false;
    std::deque<Work> work_;
    Stage stage_ = Stage::kIdle;
    std::vector<std::uint16_t> free_fids_;
    std::uint16_t current_fid_ = 0;
    std::vector<std::uint32_t> out_lengths_;
    std::vector<std::vector<std::uint8_t>> out_messages_;
    std::uint64_t transfers_started_ = 0;
    std::uint64_t frames_sent_ = 0;
    std::deque<vm::Nanoseconds> in_times_;
    std::vector<std::vector<std::uint8_t>> held_;
};

}  // namespace sim::adapter
