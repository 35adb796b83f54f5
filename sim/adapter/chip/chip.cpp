/*
 * Runs the host's command interface and the event side of the chip as timed steps on the
 * scheduler. A written command is latched, waits out its latency and is executed; then status and
 * responses are set and a completion event is raised. Received frames, information words and
 * allocated FIDs wait in queues, and each kind shows the host one FID at a time until its event is
 * acknowledged. Work scheduled here remembers the epoch it was made in and does nothing if the
 * epoch has moved on. The constructor also fills in missing production data before the first boot.
 */
#include "sim/adapter/chip/chip.h"

#include "platform/kernel/le_bytes.h"
#include "sim/adapter/chip/mac.h"

namespace sim::adapter {

namespace {
constexpr std::size_t kRxQueueDepth = 8;  // receive buffers the MAC keeps for the host
constexpr vm::Nanoseconds kPostGap = 2 * vm::kMicrosecond;
}  // namespace

// Given non-volatile contents are shared, not replaced, so they can outlive this chip. The second
// address space has 23 bits only when the first has at least 23; a 19-bit chip gets 17. Mac
// receives a chip still under construction: members declared after mac_, such as anomalies_ and
// config_, do not exist yet in its constructor.
Chip::Chip(vm::Scheduler& scheduler, ChipOptions options)
    : scheduler_(scheduler),
      options_(std::move(options)),
      nv_(options_.nonvolatile ? options_.nonvolatile : std::make_shared<NonVolatile>()),
      memory_(options_.aux_address_bits),
      second_(options_.aux_address_bits >= 23 ? 23 : 17),
      mac_(std::make_unique<Mac>(*this)) {
    // Size is the only test: an area of exactly 1024 bytes is kept as it is, any other, an empty
    // one included, is rebuilt.
    if (nv_->production_data.size() != 1024) {
        // A maker's production data area: item 1 (version), item 0x0400 (platform flags),
        // item 0x0101 (station address), item 0x0003 (serial number), end.
        std::vector<std::uint8_t> pda(1024, 0);
        std::size_t at = 0;
        // An item is a length word, a code word and the data. The length counts the code but not
        // itself, so three data words give length 4 and move `at` on by 10 bytes.
        auto item = [&](std::uint16_t code, const std::vector<std::uint16_t>& data) {
            le::Write16(pda, at, static_cast<std::uint16_t>(data.size() + 1));
            le::Write16(pda, at + 2, code);
            for (std::size_t i = 0; i < data.size(); ++i) le::Write16(pda, at + 4 + 2 * i, data[i]);
            at += 4 + 2 * data.size();
        };
        item(0x0001, {0x0102, 0x0304});
        // A 19-bit chip of the low memory variant gets 0x0007, a 23-bit one of the high variant
        // 0x0001.
        item(0x0400, {static_cast<std::uint16_t>(
                         0x0001 | (options_.memory_variant == MemoryVariant::kLow ? 0x0002 : 0) |
                         (options_.aux_address_bits < 23 ? 0x0004 : 0))});
        // The first byte of each pair goes into the low half: 02 56 becomes 0x5602.
        const auto& m = options_.mac;
        item(0x0101, {static_cast<std::uint16_t>(m[0] | m[1] << 8),
                      static_cast<std::uint16_t>(m[2] | m[3] << 8),
                      static_cast<std::uint16_t>(m[4] | m[5] << 8)});
        std::vector<std::uint16_t> serial(6, 0);
        // Characters pack low byte first, so "VL" becomes 0x4C56. A short serial leaves zeros at
        // the end, a long one is cut after 12 characters.
        for (std::size_t i = 0; i < options_.serial.size() && i < 12; ++i)
            serial[i / 2] |= static_cast<std::uint16_t>(
                static_cast<std::uint8_t>(options_.serial[i]) << (8 * (i % 2)));
        item(0x0003, serial);
        nv_->production_data = std::move(pda);
    }
    // Power-on: the chip starts from its flash with memory set up by that firmware.
    latched_control_ = 0;
    ResetState();
    Boot(true);
}

Chip::~Chip() = default;

// The callback holds only a weak token, so it is skipped once the chip is destroyed. That does not
// cover a reset of a living chip; callers compare epoch_ for that.
void Chip::After(vm::Nanoseconds delay, std::function<void()> fn) {
    std::weak_ptr<int> alive = alive_;
    scheduler_.After(delay, vm::EventKind::Device, [alive, fn = std::move(fn)] {
        if (!alive.expired()) fn();
    });
}

// The new epoch cancels commands and posts already scheduled, and dead_ makes Raise silent from
// here on.
void Chip::Kill() {
    dead_ = true;
    ++epoch_;
    mac_->Reset();
}

// Null while the chip is dead, in reset or without power, as well as for an unknown FID, so
// callers must check.
std::vector<std::uint8_t>* Chip::Buffer(std::uint16_t fid) {
    if (dead_ || in_reset_ || !powered_) return nullptr;
    return buffers_.Find(fid);
}

// The listener is called even if the bits were already set, unlike in Acknowledge, which reports
// only a real change.
void Chip::Raise(std::uint16_t bits) {
    if (dead_ || bits == 0) return;
    events_ |= bits;
    if (on_events_) on_events_();
}

void Chip::Acknowledge(std::uint16_t bits) {
    if (dead_) return;
    // The old value is needed twice below: to tell a real allocation acknowledgement from a stray
    // one, and to call the listener only if something changed.
    const std::uint16_t had = events_;
    events_ = static_cast<std::uint16_t>(events_ & ~bits);
    const std::uint64_t epoch = epoch_;
    if ((bits & ev::kRx) && rx_fid_ != 0) {
        buffers_.Free(rx_fid_);  // the host has copied the frame: the buffer goes back
        rx_fid_ = 0;
        After(kPostGap, [this, epoch] {
            if (epoch == epoch_) PostNextRx();
        });
    }
    if ((bits & ev::kInfo) && info_fid_ != 0) {
        buffers_.Free(info_fid_);
        info_fid_ = 0;
        After(kPostGap, [this, epoch] {
            if (epoch == epoch_) PostNextInfo();
        });
    }
    // The allocated buffer is not freed, because it now belongs to the host. With no FID to clear
    // as a guard, the earlier event bit decides whether the next post is due.
    if ((bits & ev::kAlloc) && (had & ev::kAlloc)) {
        After(kPostGap, [this, epoch] {
            if (epoch == epoch_) PostNextAlloc();
        });
    }
    if (on_events_ && had != events_) on_events_();
}

void Chip::SetParam(int index, std::uint16_t value) {
    if (dead_) return;
    // The running command owns the parameter registers until it completes.
    if (busy_) anomalies_.WrongState("parameter written while a command runs");
    // The value is stored even while busy; the running command is not disturbed because it reads
    // latched_. An index outside 0..2 throws.
    params_.at(index) = value;
}

void Chip::WriteCommand(std::uint16_t code) {
    if (dead_) return;
    // Counted before any check, so commands the chip ignores are included.
    ++commands_written_[code];
    if (on_command_) on_command_(code);
    // The listener may have killed the chip, so this is checked again.
    if (dead_) return;
    if (!powered_) {
        anomalies_.WrongState("command without power");
        return;
    }
    if (in_reset_) {
        anomalies_.WrongState("command during reset");
        return;
    }
    if (booting_) {
        anomalies_.WrongState("command while the firmware boots");
        return;
    }
    if (held_ || firmware_ == FirmwareState::kNone) {
        // Nothing runs that could answer: the write is lost. A host asks a chip who it is to
        // learn whether it needs firmware, so that one read is expected; anything else is a
        // host fault.
        if (code == cmd::kAccessRead && params_[0] == kRecordIdentity) {
            anomalies_.Tolerated();
        } else {
            anomalies_.WrongState(held_ ? "command while the processor is held"
                                        : "command to a chip without firmware");
        }
        return;
    }
    if (busy_) {
        anomalies_.WrongState("command while busy");
        return;
    }
    if (asleep_) {
        anomalies_.WrongState("command while asleep");
        return;
    }
    if (events_ & ev::kCmd) {
        // The status and response registers still hold the last answer the host has not taken.
        anomalies_.WrongState("command before the last completion was acknowledged");
        return;
    }
    busy_ = true;
    pending_code_ = code;
    latched_ = params_;  // the command works on the parameters it found when it was written
    // No completion is scheduled, so busy_ stays set and further commands are recorded as faults.
    if (faults_.command_busy_forever) return;
    const std::uint64_t epoch = epoch_;
    After(Latency(code), [this, code, epoch] { Complete(code, epoch); });
}

vm::Nanoseconds Chip::Latency(std::uint16_t code) const {
    // The low byte selects the command, so option bits in the high byte do not change the time.
    // Only the download modes are told apart by the full code.
    switch (code & 0x00FF) {
        case cmd::kInitialise:
            return 100 * vm::kMicrosecond;
        case cmd::kEnablePort:
        case cmd::kDisablePort:
            return 50 * vm::kMicrosecond;
        case cmd::kAccessRead:
            return 20 * vm::kMicrosecond;
        case cmd::kDownload:
            if (code == 0x0022) return 1 * vm::kMillisecond;
            // Programming time grows with the length: 0x1000 gives 5 ms + 4.096 ms = 9.096 ms.
            if (code == 0x0322) return 5 * vm::kMillisecond + flash_length_ * vm::kMicrosecond;
            return 50 * vm::kMicrosecond;
        default:
            return 10 * vm::kMicrosecond;
    }
}

void Chip::Complete(std::uint16_t code, std::uint64_t epoch) {
    if (epoch != epoch_ || dead_) return;
    if (firmware_ == FirmwareState::kNone) return;  // it jumped into nothing: no answer
    CommandResult r;
    // An injected failure replaces the execution, so the command has no side effects. A negative
    // count is not decremented and therefore never runs out.
    if (faults_.fail_count != 0 && faults_.fail_code == code) {
        if (faults_.fail_count > 0) --faults_.fail_count;
        r.result = faults_.fail_result;
    } else {
        r = Execute(code);
    }
    busy_ = false;
    // The result sits in bits 8 to 14 above the command's low byte: result 5 for command 0x0B38
    // reads 0x0538.
    status_ = static_cast<std::uint16_t>(((r.result & 0x7F) << 8) | (code & 0x00FF));
    resp_ = r.resp;
    Raise(ev::kCmd);
    // Runs after the completion is raised, so events caused by the side effect cannot come before
    // it.
    if (r.after) r.after();
}

Chip::CommandResult Chip::Execute(std::uint16_t code) {
    CommandResult r;
    const std::uint16_t op = code & 0x00FF;
    if (op == cmd::kDownload) return Download(code);
    if (code == cmd::kInitialise) {
        InitialiseMac();
        return r;
    }
    if (code == cmd::kAccessRead || code == cmd::kAccessWrite) {
        const std::uint16_t id = latched_[0];
        // From 0xFC00 up, the record id doubles as the FID of the buffer the record passes
        // through; lower ids are refused as unknown.
        auto* staging = buffers_.Find(id < 0xFC00 ? 0xFC00 : id);
        if (id < 0xFC00) {
            r.result = result::kUnknown;
            return r;
        }
        if (code == cmd::kAccessRead) {
            std::vector<std::uint16_t> data;
            r.result = ReadRecord(id, &data);
            if (r.result != result::kOk) return r;
            // The length word counts the id but not itself: two data words give 3.
            std::uint16_t length = static_cast<std::uint16_t>(data.size() + 1);
            std::uint16_t answered = id;
            if (auto it = faults_.record_wrong_id.find(id); it != faults_.record_wrong_id.end())
                answered = it->second;
            if (faults_.record_zero_length.count(id)) length = 0;
            // Clears what an earlier, longer record left behind.
            std::fill(staging->begin(), staging->end(), 0);
            le::Write16(*staging, 0, length);
            le::Write16(*staging, 2, answered);
            for (std::size_t i = 0; i < data.size(); ++i) le::Write16(*staging, 4 + 2 * i, data[i]);
            return r;
        }
        const std::uint16_t length = le::Get16(*staging, 0);
        const std::uint16_t written_id = le::Get16(*staging, 2);
        // The record takes 2 * length + 2 bytes with its length word, so length 3 needs 8. Length
        // 0 must be refused here, or length - 1u below would wrap to a huge size.
        if (written_id != id || length < 1 || 2u * length + 2 > staging->size()) {
            r.result = result::kRefused;
            return r;
        }
        std::vector<std::uint16_t> data(length - 1u);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = le::Get16(*staging, 4 + 2 * i);
        r.result = WriteRecord(id, data);
        return r;
    }
    if (firmware_ != FirmwareState::kStation) {  // the primary image knows nothing more
        r.result = result::kWrongState;
        return r;
    }
    switch (op) {
        case cmd::kEnablePort:
            r.result = (code >> 8) != 0 ? result::kRefused : mac_->EnablePort();
            return r;
        case cmd::kDisablePort:
            r.result = (code >> 8) != 0 ? result::kRefused : mac_->DisablePort();
            return r;
        case cmd::kAllocate: {
            const std::uint16_t size = latched_[0];
            if (size == 0 || size > 2400 || code != cmd::kAllocate) {
                r.result = result::kRefused;
                return r;
            }
            const std::uint16_t fid = buffers_.Allocate(size);
            if (fid == 0) {
                r.result = result::kNoSpace;
                return r;
            }
            r.resp[0] = fid;
            // The response names the FID at completion, but the allocation event follows at least
            // 5 microseconds later, and PostNextAlloc then marks the buffer as the host's.
            r.after = [this, fid] { PostAlloc(fid); };
            return r;
        }
        case cmd::kTransmit: {
            const std::uint16_t fid = latched_[0];
            const char* fault = nullptr;
            // Existence is tested first, so the use and the holder are only asked of a buffer that
            // is there. FIDs from 0xFC00 up carry records and cannot be sent.
            if (fid >= 0xFC00 || buffers_.Find(fid) == nullptr) {
                fault = "transmit of a FID nothing answers to";
            } else if (buffers_.UseOf(fid) != FrameBuffers::Use::kTransmit) {
                fault = "transmit of a receive or information buffer";
            } else if (buffers_.HeldByChip(fid)) {
                fault = "transmit of a FID the chip still holds";
            }
            if (fault != nullptr) {
                anomalies_.WrongState(fault);
                r.result = result::kRefused;
                return r;
            }
            // Marked before the completion is raised, so a second transmit of the same FID is
            // refused until the chip gives it back.
            buffers_.SetHeldByChip(fid, true);
            const bool reclaim = (code & 0x0100) != 0;
            r.after = [this, fid, reclaim] { mac_->Transmit(fid, reclaim); };
            return r;
        }
        case cmd::kInquire:
            if (latched_[0] != info::kTallies) {
                r.result = result::kUnknown;
                return r;
            }
            // The tallies do not come in the response registers; they are reported after the
            // completion.
            r.after = [this] { mac_->ReportTallies(); };
            return r;
        case cmd::kMonitor:
            if (code == 0x0B38 || code == 0x0F38) {
                r.result = mac_->Monitor(code == 0x0B38);
            } else {
                r.result = result::kRefused;
            }
            return r;
        default:
            r.result = result::kUnknown;
            return r;
    }
}

void Chip::InitialiseMac() {
    buffers_.Clear();
    rx_queue_.clear();
    info_queue_.clear();
    alloc_queue_.clear();
    // Cleared together with the buffers, so no FID register still names a buffer that is gone.
    rx_fid_ = info_fid_ = alloc_fid_ = txcompl_fid_ = 0;
    // Wake and fatal events survive initialisation; the command's own completion is raised later
    // by Complete.
    events_ = static_cast<std::uint16_t>(events_ & (ev::kWake | ev::kFatalMask));
    asleep_ = false;
    tallies_.fill(0);
    mac_->Reset();
    if (on_events_) on_events_();
}

void Chip::PostReceive(std::vector<std::uint8_t> buffer) {
    // A chip that is held, dead or without station firmware drops the frame without counting a
    // discard.
    if (!Running()) return;
    // A buffer no frame memory can hold would wait at the head of the queue for ever and keep
    // every later frame out; the radio drops it as it drops an overrun.
    if (buffer.empty() || buffer.size() > FrameBuffers::kMemory ||
        rx_queue_.size() >= kRxQueueDepth) {
        ++tallies_[16];  // receive discards: no buffer
        return;
    }
    rx_queue_.push_back(std::move(buffer));
    PostNextRx();
}

void Chip::PostNextRx() {
    // While asleep the frame stays queued and only a wake is scheduled.
    if (asleep_ && !rx_queue_.empty() && !dead_) ScheduleWake();
    if (rx_fid_ != 0 || (events_ & ev::kRx) || asleep_ || rx_queue_.empty() || dead_) return;
    const std::uint16_t fid = buffers_.Allocate(
        static_cast<std::uint32_t>(rx_queue_.front().size()), FrameBuffers::Use::kReceive);
    if (fid == 0) return;  // memory full: the frame waits for buffers to come back
    auto* buf = buffers_.Find(fid);
    std::copy(rx_queue_.front().begin(), rx_queue_.front().end(), buf->begin());
    rx_queue_.pop_front();
    // Set before Raise, because the listener runs inside it and may read the FID at once.
    rx_fid_ = fid;
    Raise(ev::kRx);
}

void Chip::PostInfo(std::vector<std::uint16_t> words) {
    if (firmware_ != FirmwareState::kStation || dead_) return;
    info_queue_.push_back(std::move(words));
    PostNextInfo();
}

void Chip::PostNextInfo() {
    if (asleep_ && !info_queue_.empty() && !dead_) ScheduleWake();
    // One information buffer at a time, as for receive. The words leave the queue only after they
    // are copied, so a failed allocation loses nothing.
    if (info_fid_ != 0 || (events_ & ev::kInfo) || asleep_ || info_queue_.empty() || dead_) return;
    const auto& words = info_queue_.front();
    const std::uint16_t fid =
        buffers_.Allocate(static_cast<std::uint32_t>(2 * words.size()), FrameBuffers::Use::kInfo);
    if (fid == 0) return;
    auto* buf = buffers_.Find(fid);
    for (std::size_t i = 0; i < words.size(); ++i) le::Write16(*buf, 2 * i, words[i]);
    info_queue_.pop_front();
    info_fid_ = fid;
    Raise(ev::kInfo);
}

void Chip::PostAlloc(std::uint16_t fid) {
    // A dropped FID never enters the queue, so the host hears nothing of it. A negative count
    // drops them without end.
    if (faults_.drop_alloc_events != 0) {
        if (faults_.drop_alloc_events > 0) --faults_.drop_alloc_events;
        return;
    }
    alloc_queue_.push_back(fid);
    const std::uint64_t epoch = epoch_;
    After(5 * vm::kMicrosecond, [this, epoch] {
        if (epoch == epoch_) PostNextAlloc();
    });
}

void Chip::PostNextAlloc() {
    // Until the host acknowledges the last allocation event the others wait, so alloc_fid_ is not
    // overwritten before it is read.
    if ((events_ & ev::kAlloc) || alloc_queue_.empty() || dead_) return;
    alloc_fid_ = alloc_queue_.front();
    alloc_queue_.pop_front();
    buffers_.SetHeldByChip(alloc_fid_, false);  // the host's again
    Raise(ev::kAlloc);
}

void Chip::TransmitDone(std::uint16_t fid, bool ok, bool reclaim) {
    // The first word of the buffer carries the outcome: 0 for success, 1 for failure.
    if (auto* buf = buffers_.Find(fid)) le::Write16(*buf, 0, ok ? 0 : 0x0001);
    txcompl_fid_ = fid;
    Raise(ok ? ev::kTx : ev::kTxExc);
    // With reclaim the buffer stays allocated and returns to the host through an allocation event.
    // Otherwise it is freed, but only after Raise, so a listener can still read the outcome.
    if (reclaim) {
        PostAlloc(fid);
    } else {
        buffers_.Free(fid);
    }
}

void Chip::AttachRadio(RadioPort* port) {
    mac_->AttachRadio(port);
}

std::optional<std::array<std::uint8_t, 6>> Chip::AcknowledgedAddress() const {
    // No address is given unless station firmware runs with power, the processor not held.
    if (!Running() || !powered_) return std::nullopt;
    return mac_->OwnAddress();
}

void Chip::OnTransmitted(const std::vector<std::uint8_t>& frame, bool acknowledged) {
    if (dead_ || in_reset_ || !powered_) return;
    mac_->OnTransmitted(frame, acknowledged);
}

void Chip::OnFrame(const RxFrame& frame) {
    if (dead_ || in_reset_ || !powered_) return;
    mac_->OnFrame(frame);
}

}  // namespace sim::adapter
