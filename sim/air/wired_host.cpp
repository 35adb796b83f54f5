/*
 * Hands each arriving frame to the diverting sink if one is set; otherwise logs those meant for
 * this host and sends back any answer AnswerIp gives.
 */
#include "sim/air/wired_host.h"

namespace sim::air {

void WiredHost::Receive(const EthernetFrame& frame) {
    if (divert_) {
        divert_(frame);
        return;
    }
    if (frame.dst != identity_.mac && !IsGroup(frame.dst)) return;
    // Bounded, so a long run cannot grow it without end.
    if (received_.size() >= 1024) received_.erase(received_.begin());
    received_.push_back(frame);
    if (auto reply = AnswerIp(identity_, frame)) {
        if (reply->type == kEtherTypeArp) {
            ++arp_replies_;
        } else {
            ++echo_replies_;
        }
        Send(*reply);
    }
}

void WiredHost::Send(const EthernetFrame& frame) {
    // Without a wire the frame is dropped.
    if (wire_) wire_(frame);
}

}  // namespace sim::air
