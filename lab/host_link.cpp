/*
 * Ties a supplicant to one adapter by polling. Send parks callbacks whose tickets are still open;
 * Deliver, run every millisecond by a Poll that re-arms itself, fires the completed ones, then
 * passes on new frames and status records. Two cursors into the host's histories mark what was
 * already handed over, and Attach sets them to the present end before it starts the polling.
 */
#include "lab/host_link.h"

#include <algorithm>

#include "core/adapter_context.h"
#include "platform/ndis/host_adapter.h"

namespace lab {

HostLink::HostLink(ndis::FrameworkHost& host, ndis::Adapter* adapter)
    : host_(host), adapter_(adapter), events_(host.machine().scheduler()) {}

std::uint32_t HostLink::Set(std::uint32_t oid, const Bytes& data) {
    return host_.Set(adapter_, oid, data).status;
}

void HostLink::Send(const Bytes& ethernet, std::function<void()> sent) {
    const ndis::SendTicket* ticket = host_.Send(adapter_, {ethernet});
    // No ticket, or one already completed, leaves nothing to wait for, so the callback runs before
    // Send returns.
    if (ticket == nullptr || ticket->completed) {
        sent();
        return;
    }
    sends_.push_back({ticket, std::move(sent)});
}

MacAddress HostLink::OwnAddress() {
    MacAddress own{};
    const auto* context = static_cast<const core::AdapterContext*>(adapter_->context());
    if (context != nullptr) std::copy_n(context->connection.current_address, 6, own.begin());
    return own;
}

void HostLink::Attach(WpaSupplicant& supplicant) {
    supplicant_ = &supplicant;
    frames_seen_ = adapter_->received().size();
    records_seen_ = host_.Records().size();
    events_.After(
        vm::kMillisecond, [this] { Poll(); }, vm::EventKind::Dispatch);
}

// The service answers from outside the driver: never while one of its handlers runs, where a
// key set or a send would enter a serialized miniport that is busy.
void HostLink::Poll() {
    Deliver();
    events_.After(
        vm::kMillisecond, [this] { Poll(); }, vm::EventKind::Dispatch);
}

// The cursors restart at zero because the histories are about to be emptied: an old frame count
// would hide new frames until the list outgrew it.
void HostLink::CatchUpAndForget() {
    Deliver();
    frames_seen_ = 0;
    records_seen_ = 0;
}

void HostLink::Deliver() {
    for (auto it = sends_.begin(); it != sends_.end();) {
        if (!it->ticket->completed) {
            ++it;
            continue;
        }
        // The entry is taken out before its callback runs, as that callback may call Send and
        // append to this list.
        auto sent = std::move(it->sent);
        it = sends_.erase(it);
        sent();
    }
    const auto& frames = adapter_->received();
    for (; frames_seen_ < frames.size(); ++frames_seen_)
        supplicant_->OnFrame(frames[frames_seen_].bytes);
    const auto& records = host_.Records();
    if (records_seen_ > records.size()) records_seen_ = 0;  // the record was cleared
    for (; records_seen_ < records.size(); ++records_seen_) {
        const ndis::Record& r = records[records_seen_];
        if (r.kind == ndis::RecordKind::StatusIndication && r.adapter == adapter_->name())
            supplicant_->OnStatus(r.status, r.data);
    }
}

}  // namespace lab
