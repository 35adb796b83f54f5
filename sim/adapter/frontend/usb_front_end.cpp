/*
 * Carries a host's USB transfers to the chip and its answers and frames back. Messages on the bulk
 * OUT endpoint are decoded by Handle: record and memory requests act on the chip at once and are
 * answered after a delay, while commands and transmit frames wait in work_ and pass one at a time
 * through the chip's command registers, with stage_ holding the step in progress. Chip events come
 * in through OnEvents, which completes that step and copies out received and information frames.
 * Messages for the host go through in_queue_, where PumpIn pairs each with a waiting IN transfer.
 */
#include "sim/adapter/frontend/usb_front_end.h"

#include <algorithm>

#include "platform/kernel/le_bytes.h"

namespace sim::adapter {

namespace {

constexpr std::uint8_t kBulkOut = 0x02;
// IN messages the front end holds before it leaves received and information frames with the chip.
constexpr std::size_t kInQueueLimit = 16;
constexpr vm::Nanoseconds kCommandPoll = 10 * vm::kMicrosecond;

void Put16(std::vector<std::uint8_t>& m, std::uint16_t v) {
    m.push_back(static_cast<std::uint8_t>(v));
    m.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Rounds up to a whole number of padding units: with 64, 10 becomes 64, 64 stays and 65 becomes
// 128.
std::uint32_t Padded(std::uint32_t length) {
    return (length + usbmsg::kPadding - 1) / usbmsg::kPadding * usbmsg::kPadding;
}

// The low half is at byte 4, the high half at byte 6. Bit 31 is not part of the address: callers
// strip it and pass it on as `second`.
std::uint32_t MemoryAddress(std::span<const std::uint8_t> m) {
    return le::Get16(m, 4) | (static_cast<std::uint32_t>(le::Get16(m, 6)) << 16);
}

}  // namespace

UsbFrontEnd::UsbFrontEnd(Chip& chip, UsbOptions options)
    : chip_(chip), options_(std::move(options)) {
    chip_.OnEventsChanged([this] { OnEvents(); });
}

UsbFrontEnd::~UsbFrontEnd() {
    chip_.OnEventsChanged(nullptr);
}

// ---- descriptors ----

std::vector<std::uint8_t> UsbFrontEnd::ConfigurationDescriptor() const {
    std::vector<std::uint8_t> d{9, 2, 0, 0, options_.interfaces, 1, 0, 0x80, 100};
    d.insert(d.end(), {9, 4, 0, 0, static_cast<std::uint8_t>(options_.endpoints.size()), 0xFF, 0xFF,
                       0xFF, 0});
    for (const UsbEndpoint& e : options_.endpoints) {
        d.insert(d.end(), {7, 5, e.address, e.type});
        Put16(d, e.max_packet);
        d.push_back(e.type == 3 ? 10 : 0);
    }
    // Vendor-specific descriptors (type 0xFF) of at most 255 bytes each.
    std::uint32_t extra = options_.extra_config_bytes;
    while (extra >= 2) {
        const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(extra, 255));
        // Each descriptor needs two header bytes, so a remainder of 1 could not be written. For
        // 256 extra bytes the first takes 254 rather than 255, which leaves 2 for the second.
        const std::uint32_t rest = extra - n;
        const std::uint8_t take = rest == 1 ? static_cast<std::uint8_t>(n - 1) : n;
        d.push_back(take);
        d.push_back(0xFF);
        d.insert(d.end(), take - 2u, 0);
        extra -= take;
    }
    le::Write16(d, 2, static_cast<std::uint16_t>(d.size()));
    return d;
}

std::optional<std::vector<std::uint8_t>> UsbFrontEnd::GetDescriptor(std::uint8_t type,
                                                                    std::uint8_t index,
                                                                    std::uint16_t) {
    if (type == 1 && index == 0) {
        std::vector<std::uint8_t> d{18, 1, 0x10, 0x01, 0, 0, 0, 64};
        Put16(d, options_.vendor);
        Put16(d, options_.product);
        d.insert(d.end(), {0x00, 0x01, 0, 0, 0, 1});
        return d;
    }
    if (type == 2 && index == 0) return ConfigurationDescriptor();
    chip_.anomalies().OutOfRange("descriptor the adapter does not have");
    return std::nullopt;
}

bool UsbFrontEnd::SetConfiguration(std::uint8_t value) {
    if (value > 1) return false;
    configuration_ = value;
    return true;
}

// ---- transfers ----

bool UsbFrontEnd::Faulted(std::uint8_t endpoint, vm::UsbOutcome& outcome) {
    // A positive count is used up one fault at a time, a negative one lasts for good, and zero or
    // no entry means no fault and leaves `outcome` as it was.
    const auto it = faults_.pipe_fault_count.find(endpoint);
    if (it == faults_.pipe_fault_count.end() || it->second == 0) return false;
    if (it->second > 0) --it->second;
    outcome = faults_.pipe_outcome[endpoint];
    return true;
}

// Takes one transfer from the bus. OUT messages and faulted transfers finish after a latency; IN
// transfers on endpoint 0x81 wait in in_waiting_ until PumpIn has a message. Other transfers stay
// pending.
void UsbFrontEnd::StartTransfer(vm::UsbTransferId id, std::uint8_t endpoint,
                                std::span<const std::uint8_t> out, std::uint32_t) {
    ++transfers_started_;
    if (faults_.unplug_at_transfer != 0 && transfers_started_ == faults_.unplug_at_transfer) {
        // Leave the bus once the stack has taken the transfer in, as a cable pulled mid-way.
        chip_.After(0, [this] { Unplug(); });
    }
    if (configuration_ == 0) chip_.anomalies().WrongState("transfer before configuration");
    vm::UsbOutcome outcome = vm::UsbOutcome::kDone;
    const bool faulted = Faulted(endpoint, outcome);
    if (endpoint == kBulkOut) {
        // The bytes are copied because `out` is the caller's view and the handler runs later. The
        // transfer is finished before Handle, so the host sees its message accepted before an
        // answer can come. A faulted message is not handled.
        std::vector<std::uint8_t> data(out.begin(), out.end());
        chip_.After(options_.out_latency, [this, id, faulted, outcome, data = std::move(data)] {
            if (bus_ == nullptr) return;
            bus_->Finish(id, outcome);
            if (!faulted) Handle(data);
        });
        return;
    }
    if (faulted) {
        chip_.After(options_.in_latency, [this, id, outcome] {
            if (bus_ != nullptr) bus_->Finish(id, outcome);
        });
        return;
    }
    if ((endpoint & 0x80) == 0 || (endpoint & 0x7F) != 1) {
        // The interrupt endpoint never has anything to say.
        return;
    }
    in_waiting_.push_back(id);
    PumpIn();
}

void UsbFrontEnd::CancelTransfer(vm::UsbTransferId id) {
    in_waiting_.erase(std::remove(in_waiting_.begin(), in_waiting_.end(), id), in_waiting_.end());
}

// Clearing bus_ marks the device as gone: the delayed callbacks test it before finishing a
// transfer, and a second call returns at once.
void UsbFrontEnd::Unplug() {
    vm::UsbBus* bus = bus_;
    if (bus == nullptr) return;
    in_waiting_.clear();
    chip_.Kill();
    bus->Unplug();
    bus_ = nullptr;
}

void UsbFrontEnd::Send(std::vector<std::uint8_t> message) {
    in_queue_.push_back(std::move(message));
    PumpIn();
}

// Delivers one message per IN transfer. in_scheduled_ keeps a second delivery from being set up
// while one is pending, and the delayed step looks at both queues again because a transfer may
// have been cancelled meanwhile.
void UsbFrontEnd::PumpIn() {
    if (in_scheduled_ || in_waiting_.empty() || in_queue_.empty()) return;
    in_scheduled_ = true;
    chip_.After(options_.in_latency, [this] {
        in_scheduled_ = false;
        if (bus_ == nullptr || in_waiting_.empty() || in_queue_.empty()) return;
        const vm::UsbTransferId id = in_waiting_.front();
        in_waiting_.pop_front();
        std::vector<std::uint8_t> message = std::move(in_queue_.front());
        in_queue_.pop_front();
        if (faults_.in_length) {
            message.resize(*faults_.in_length, 0);
            faults_.in_length.reset();
        }
        if (in_times_.size() == kInTimesKept) in_times_.pop_front();
        in_times_.push_back(chip_.scheduler().Now());
        bus_->Finish(id, vm::UsbOutcome::kDone, message);
        OnEvents();  // frames held back for room can go now
        PumpIn();
    });
}

// Only records an anomaly and leaves the message to its caller. A command of 10 bytes has to
// arrive as a 64-byte transfer.
void UsbFrontEnd::CheckPadding(std::uint32_t transfer, std::uint32_t message) {
    if (message > usbmsg::kMaxMessage) {
        chip_.anomalies().OutOfRange("message longer than the adapter takes");
    } else if (transfer != Padded(message)) {
        chip_.anomalies().OutOfRange("OUT transfer not the message padded to 64 bytes");
    }
}

// ---- messages from the host ----

void UsbFrontEnd::Handle(std::span<const std::uint8_t> m) {
    const auto transfer = static_cast<std::uint32_t>(m.size());
    out_lengths_.push_back(transfer);
    std::uint16_t type = 0;
    if (!le::Read16(m, 0, type)) {
        chip_.anomalies().OutOfRange("OUT transfer shorter than a type word");
        return;
    }
    out_messages_.emplace_back(m.begin(), m.end());
    // Held answers come late: before the answer to this message.
    for (std::vector<std::uint8_t>& late : held_) Send(std::move(late));
    held_.clear();
    switch (type) {
        case usbmsg::kTxFrame: {
            // The frame is its descriptor plus the body length found at byte 44. Only that much is
            // queued, without the padding; a frame longer than its transfer or the largest body is
            // dropped without an answer.
            const std::uint32_t length = kDescriptorSize + le::Get16(m, 44);
            CheckPadding(transfer, length);
            if (length > m.size() || length > kDescriptorSize + kMaxBody) {
                chip_.anomalies().OutOfRange("transmit frame longer than its transfer");
                return;
            }
            Work w;
            w.frame = true;
            w.bytes.assign(m.begin(), m.begin() + length);
            Enqueue(std::move(w));
            return;
        }
        case usbmsg::kCommand: {
            CheckPadding(transfer, 10);
            Work w;
            w.code = le::Get16(m, 2);
            for (int i = 0; i < 3; ++i) w.params[i] = le::Get16(m, 4 + 2 * i);
            Enqueue(std::move(w));
            return;
        }
        case usbmsg::kWriteRecord:
            WriteRecord(m);
            return;
        case usbmsg::kReadRecord:
            CheckPadding(transfer, 6);
            ReadRecord(le::Get16(m, 4));
            return;
        case usbmsg::kWriteMemory:
            WriteMemory(m);
            return;
        case usbmsg::kReadMemory:
            CheckPadding(transfer, 8);
            ReadMemory(m);
            return;
        default:
            chip_.anomalies().OutOfRange("unknown message type");
            return;
    }
}

// Sends an answer through the faults, in this order: dropped, given a wrong type once, doubled,
// held. With both doubling and holding on, one copy goes out now and the other when the next
// message arrives.
void UsbFrontEnd::Respond(std::vector<std::uint8_t> message) {
    if (faults_.drop_responses != 0) {
        if (faults_.drop_responses > 0) --faults_.drop_responses;
        return;
    }
    if (faults_.wrong_type != 0) {
        le::Write16(message, 0, faults_.wrong_type);
        faults_.wrong_type = 0;
    }
    // Zero means off, a positive count is used up and a negative one never ends.
    const auto take = [](int& count) {
        if (count == 0) return false;
        if (count > 0) --count;
        return true;
    };
    if (take(faults_.duplicate_responses)) Send(message);
    if (take(faults_.held_responses)) {
        held_.push_back(std::move(message));
        return;
    }
    Send(std::move(message));
}

void UsbFrontEnd::AnswerSoon(std::vector<std::uint8_t> message) {
    chip_.After(options_.answer_latency,
                [this, message = std::move(message)]() mutable { Respond(std::move(message)); });
}

void UsbFrontEnd::ReadRecord(std::uint16_t id) {
    std::vector<std::uint16_t> data;
    std::vector<std::uint8_t> r;
    Put16(r, usbmsg::kReadRecord | usbmsg::kResponse);
    // A failed read is answered with length 0 and no id. Otherwise the length counts words
    // including the id, so three data words give 4; the chip's faults may replace the length or
    // the id.
    if (chip_.ReadRecord(id, &data) != result::kOk) {
        Put16(r, 0);
    } else {
        const auto& f = chip_.faults();
        const auto wrong = f.record_wrong_id.find(id);
        Put16(r, f.record_zero_length.count(id) ? 0 : static_cast<std::uint16_t>(data.size() + 1));
        Put16(r, wrong == f.record_wrong_id.end() ? id : wrong->second);
        for (std::uint16_t w : data) Put16(r, w);
    }
    AnswerSoon(std::move(r));
}

void UsbFrontEnd::WriteRecord(std::span<const std::uint8_t> m) {
    const std::uint16_t length = le::Get16(m, 2);
    // The length counts the id and the data, so 3 means an id and two data words: type, length and
    // three words, 10 bytes in all.
    const std::uint32_t bytes = 2 + 2 * (length + 1u);
    CheckPadding(static_cast<std::uint32_t>(m.size()), bytes);
    std::uint16_t status = static_cast<std::uint16_t>(result::kRefused << 8);
    // A length of 0 has no room for the id, and length - 1 would wrap around. The status stays at
    // refused unless this test passes.
    if (length >= 1 && bytes <= m.size() && bytes <= usbmsg::kMaxMessage) {
        std::vector<std::uint16_t> data(length - 1u);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = le::Get16(m, 6 + 2 * i);
        status = static_cast<std::uint16_t>(chip_.WriteRecord(le::Get16(m, 4), data) << 8);
    } else {
        chip_.anomalies().OutOfRange("record write longer than its message");
    }
    std::vector<std::uint8_t> r;
    Put16(r, usbmsg::kWriteRecord | usbmsg::kResponse);
    Put16(r, status);
    AnswerSoon(std::move(r));
}

void UsbFrontEnd::WriteMemory(std::span<const std::uint8_t> m) {
    const std::uint16_t count = le::Get16(m, 2);
    // The count includes the four address bytes: 12 means 8 bytes of data in a message of 16. A
    // count below 4 gives 0 here and is refused below.
    const std::uint32_t n = count >= 4 ? count - 4u : 0;
    CheckPadding(static_cast<std::uint32_t>(m.size()), 8 + n);
    std::uint16_t status = 0;
    if (count < 4 || n > usbmsg::kMaxMemoryWrite || 8 + n > m.size() || (n & 1) != 0) {
        chip_.anomalies().OutOfRange("memory write with a bad byte count");
        status = static_cast<std::uint16_t>(result::kRefused << 8);
    } else {
        const std::uint32_t address = MemoryAddress(m);
        const bool second = (address & 0x80000000u) != 0;
        for (std::uint32_t i = 0; i < n; i += 2)
            chip_.WriteMemoryWord((address & 0x7FFFFFFFu) + i, second, le::Get16(m, 8 + i));
    }
    std::vector<std::uint8_t> r;
    Put16(r, usbmsg::kWriteMemory | usbmsg::kResponse);
    Put16(r, status);
    AnswerSoon(std::move(r));
}

// The answer repeats the byte count before the data; a zero, odd or too large count is answered
// with 0 and no data.
void UsbFrontEnd::ReadMemory(std::span<const std::uint8_t> m) {
    const std::uint16_t n = le::Get16(m, 2);
    std::vector<std::uint8_t> r;
    Put16(r, usbmsg::kReadMemory | usbmsg::kResponse);
    if (n == 0 || n > usbmsg::kMaxMemoryRead || (n & 1) != 0) {
        chip_.anomalies().OutOfRange("memory read with a bad byte count");
        Put16(r, 0);
    } else {
        Put16(r, n);
        const std::uint32_t address = MemoryAddress(m);
        const bool second = (address & 0x80000000u) != 0;
        for (std::uint32_t i = 0; i < n; i += 2)
            Put16(r, chip_.ReadMemoryWord((address & 0x7FFFFFFFu) + i, second));
    }
    AnswerSoon(std::move(r));
}

// ---- the chip's command path: host commands and transmit frames, one at a time ----

void UsbFrontEnd::Enqueue(Work work) {
    work_.push_back(std::move(work));
    if (stage_ == Stage::kIdle) NextWork();
}

// Starts the front item of work_ when no step is in progress. The item stays queued until
// OnCommandDone removes it, because a frame without a buffer comes through here twice: once to
// allocate, once to transmit.
void UsbFrontEnd::NextWork() {
    if (stage_ != Stage::kIdle || work_.empty() || chip_.Dead()) return;
    if (chip_.CommandBusy()) {
        // Enqueue may leave several polls waiting; the stage test makes those that find a step in
        // progress return.
        chip_.After(kCommandPoll, [this] { NextWork(); });
        return;
    }
    const Work& w = work_.front();
    if (!w.frame) {
        // Set before WriteCommand, so a completion event raised within that call finds the right
        // stage.
        stage_ = Stage::kHostCommand;
        for (int i = 0; i < 3; ++i) chip_.SetParam(i, w.params[i]);
        if (w.code == 0x0000) free_fids_.clear();  // initialise drops every frame buffer
        chip_.WriteCommand(w.code);
        return;
    }
    if (!free_fids_.empty()) {
        current_fid_ = free_fids_.back();
        free_fids_.pop_back();
        stage_ = Stage::kTransmit;
        auto* buffer = chip_.Buffer(current_fid_);
        if (buffer != nullptr) {
            std::fill(buffer->begin(), buffer->end(), 0);
            std::copy_n(w.bytes.begin(), std::min(w.bytes.size(), buffer->size()), buffer->begin());
        }
        chip_.SetParam(0, current_fid_);
        chip_.WriteCommand(static_cast<std::uint16_t>(cmd::kTransmit | 0x0100));
        return;
    }
    stage_ = Stage::kAllocate;
    // Sized for the largest frame, so a free buffer fits whatever frame comes next.
    chip_.SetParam(0, static_cast<std::uint16_t>(kDescriptorSize + kMaxBody));
    chip_.WriteCommand(cmd::kAllocate);
}

void UsbFrontEnd::OnCommandDone() {
    const std::uint16_t status = chip_.Status();
    const Stage stage = stage_;
    // Reset first, because NextWork at the end starts nothing unless idle; the allocation branch
    // sets its own waiting stage.
    stage_ = Stage::kIdle;
    if (stage == Stage::kHostCommand) {
        std::vector<std::uint8_t> r;
        Put16(r, usbmsg::kCommand | usbmsg::kResponse);
        Put16(r, status);
        for (int i = 0; i < 3; ++i) Put16(r, chip_.Response(i));
        work_.pop_front();
        Respond(std::move(r));
    } else if (stage == Stage::kAllocate) {
        // The buffer is ours once its allocation event comes.
        if ((status & 0x7F00) == 0) {
            // The frame stays at the front, and this stage holds other work back until TakeEvents
            // sees the allocation event.
            stage_ = Stage::kAwaitAllocation;
            return;
        }
        work_.pop_front();  // no frame buffer: the frame is lost, as on a full chip
    } else if (stage == Stage::kTransmit) {
        work_.pop_front();
        ++frames_sent_;
    }
    NextWork();
}

// Acknowledging an event calls the listener again; the loop takes such calls in turn.
void UsbFrontEnd::OnEvents() {
    // A nested call only leaves a note. Handled on the spot, it would change events that the outer
    // TakeEvents still holds as an old snapshot.
    if (in_events_) {
        events_again_ = true;
        return;
    }
    in_events_ = true;
    do {
        events_again_ = false;
        TakeEvents();
    } while (events_again_);
    in_events_ = false;
}

void UsbFrontEnd::TakeEvents() {
    const std::uint16_t events = chip_.Events();
    if ((events & ev::kCmd) != 0) {
        // Acknowledged before OnCommandDone, which may start the next command; done afterwards, it
        // could wipe out that command's own completion.
        chip_.Acknowledge(ev::kCmd);
        if (stage_ != Stage::kIdle && stage_ != Stage::kAwaitAllocation) OnCommandDone();
    }
    if ((events & ev::kAlloc) != 0) {
        // A number that is zero, already free or without a buffer is not added, so one buffer is
        // not handed out twice.
        const std::uint16_t fid = chip_.AllocFid();
        chip_.Acknowledge(ev::kAlloc);
        // A fresh buffer or a reclaimed one after its transmission: either is free now.
        if (fid != 0 && std::find(free_fids_.begin(), free_fids_.end(), fid) == free_fids_.end() &&
            chip_.Buffer(fid) != nullptr)
            free_fids_.push_back(fid);
        if (stage_ == Stage::kAwaitAllocation) {
            stage_ = Stage::kIdle;
            NextWork();
        }
    }
    if ((events & (ev::kTx | ev::kTxExc | ev::kWake)) != 0)
        chip_.Acknowledge(events & (ev::kTx | ev::kTxExc | ev::kWake));
    // With 16 messages queued the event is left standing and the frame stays with the chip; PumpIn
    // calls OnEvents after each delivery to fetch it.
    if ((events & ev::kRx) != 0 && in_queue_.size() < kInQueueLimit) {
        const auto* buffer = chip_.Buffer(chip_.RxFid());
        if (buffer != nullptr) {
            // The body length at byte 44 gives the size, capped at the buffer. Unlike an
            // information frame, the frame goes out with no type word in front.
            const std::size_t length =
                std::min<std::size_t>(buffer->size(), kDescriptorSize + le::Get16(*buffer, 44));
            Send(std::vector<std::uint8_t>(buffer->begin(), buffer->begin() + length));
        }
        chip_.Acknowledge(ev::kRx);
    }
    if ((events & ev::kInfo) != 0 && in_queue_.size() < kInQueueLimit) {
        const auto* buffer = chip_.Buffer(chip_.InfoFid());
        if (buffer != nullptr) {
            // The first word counts the words after it: 4 means 10 bytes, which become 12 with the
            // type word.
            const std::size_t length =
                std::min<std::size_t>(buffer->size(), 2u * (le::Get16(*buffer, 0) + 1u));
            std::vector<std::uint8_t> m;
            Put16(m, usbmsg::kInfoFrame);
            m.insert(m.end(), buffer->begin(), buffer->begin() + length);
            Send(std::move(m));
        }
        chip_.Acknowledge(ev::kInfo);
    }
}

}  // namespace sim::adapter
