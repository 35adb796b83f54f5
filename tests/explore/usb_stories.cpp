// The stories of airusb, the deserialized miniport: every entry point may come while another
// runs on the other processor, and the timers and USB completions run on either.
#include "core/requests/oids.h"
#include "tests/explore/usb_world.h"

namespace explore {
namespace {

constexpr std::uint32_t kRssi = OID_802_11_RSSI;  // pends: read from the chip
constexpr std::uint32_t kFilter = OID_GEN_CURRENT_PACKET_FILTER;

// Sends under load while the other processor queries and sets.
StoryResult SendQuerySet(std::uint64_t seed, bool trace) {
    UsbWorld w(seed, trace);
    w.explorer->Spawn("sends", [&] {
        for (int i = 0; i < 10; ++i) {
            w.Send();
            if (i % 3 == 2) w.Run(vm::kMillisecond);
        }
    });
    w.explorer->Spawn("requests", [&] {
        for (int i = 0; i < 3; ++i) {
            w.Query(kRssi, 4);
            w.Run(2 * vm::kMillisecond);
            w.Set(kFilter, {0x0B, 0, 0, 0});
        }
    });
    return w.Finish();
}

// Sends while frames come in: the receive indication runs on one processor, the send on the
// other.
StoryResult SendReceive(std::uint64_t seed, bool trace) {
    UsbWorld w(seed, trace);
    w.explorer->Spawn("sends", [&] {
        for (int i = 0; i < 6; ++i) {
            w.Send();
            w.Run(vm::kMillisecond);
        }
    });
    w.explorer->Spawn("receives", [&] {
        for (std::uint8_t tag = 1; tag <= 6; ++tag) {
            w.Receive(tag);
            w.Run(vm::kMillisecond);
        }
    });
    return w.Finish();
}

// A power event (it writes a record and waits for its answer) while a query pends.
StoryResult PowerDuringRequest(std::uint64_t seed, bool trace) {
    UsbWorld w(seed, trace);
    w.explorer->Spawn("requests", [&] {
        w.Query(kRssi, 4);
        w.Run(5 * vm::kMillisecond);
        w.Query(kRssi, 4);
        w.Run(5 * vm::kMillisecond);
    });
    w.explorer->Spawn("power", [&] {
        for (const std::uint8_t battery : {std::uint8_t{0}, std::uint8_t{1}}) {
            w.host.PnPEvent(w.adapter, NdisDevicePnPEventPowerProfileChanged, {battery, 0, 0, 0});
            w.Run(3 * vm::kMillisecond);
        }
    });
    return w.Finish();
}

// Halt while sends are under way, at a point the seed picks; the other processor runs the
// timers and completions.
StoryResult HaltDuringTraffic(std::uint64_t seed, bool trace) {
    UsbWorld w(seed, trace);
    const vm::Nanoseconds before = (seed % 4) * vm::kMillisecond;
    w.explorer->Spawn("sends, then halt", [&] {
        for (int i = 0; i < 6; ++i) w.Send();
        w.Run(before);
        w.Halt();
    });
    w.explorer->Spawn("timers", [&] { w.Run(20 * vm::kMillisecond); });
    return w.Finish();
}

// Halt while frames come in: bulk IN completions run on the other processor.
StoryResult HaltDuringReceives(std::uint64_t seed, bool trace) {
    UsbWorld w(seed, trace);
    const vm::Nanoseconds before = (seed % 4) * vm::kMillisecond;
    w.explorer->Spawn("halt", [&] {
        w.Run(before);
        w.Halt();
    });
    w.explorer->Spawn("receives", [&] {
        for (std::uint8_t tag = 1; tag <= 8 && !w.halted; ++tag) {
            w.Receive(tag);
            w.Run(vm::kMillisecond);
        }
    });
    return w.Finish();
}

// Halt while a query waits for the chip's answer.
StoryResult HaltDuringRequest(std::uint64_t seed, bool trace) {
    UsbWorld w(seed, trace);
    const vm::Nanoseconds before = (seed % 3) * vm::kMillisecond;
    w.explorer->Spawn("query, then halt", [&] {
        w.Query(kRssi, 4);
        w.Send();
        w.Run(before);
        w.Halt();
    });
    w.explorer->Spawn("timers", [&] { w.Run(20 * vm::kMillisecond); });
    return w.Finish();
}

// The device pulled at a point the seed picks (between 0 and 7 ms into the traffic), then the
// framework's surprise-removal event, then Halt.
StoryResult SurpriseRemoval(std::uint64_t seed, bool trace) {
    UsbWorld w(seed, trace);
    const vm::Nanoseconds when = (seed % 8) * vm::kMillisecond;
    w.explorer->Spawn("traffic", [&] {
        for (int i = 0; i < 4; ++i) {
            w.Send();
            w.Query(kRssi, 4);
            w.Run(2 * vm::kMillisecond);
        }
    });
    w.explorer->Spawn("removal", [&] {
        w.Run(when);
        w.model.Unplug();
        w.removed = true;
        w.host.PnPEvent(w.adapter, NdisDevicePnPEventSurpriseRemoved);
        w.Run(3 * vm::kMillisecond);
    });
    return w.Finish();
}

// A reset while sends are under way.
StoryResult ResetDuringTraffic(std::uint64_t seed, bool trace) {
    UsbWorld w(seed, trace);
    const vm::Nanoseconds when = (seed % 4) * vm::kMillisecond;
    w.explorer->Spawn("sends", [&] {
        for (int i = 0; i < 8; ++i) {
            w.Send();
            if (i % 2 == 1) w.Run(vm::kMillisecond);
        }
    });
    w.explorer->Spawn("reset", [&] {
        w.Run(when);
        w.host.Reset(w.adapter);
        w.Run(2 * vm::kMillisecond);
    });
    return w.Finish();
}

}  // namespace

const std::vector<Story>& Stories() {
    static const std::vector<Story> stories = {
        {"send-query-set", SendQuerySet},      {"send-receive", SendReceive},
        {"power-request", PowerDuringRequest}, {"halt-traffic", HaltDuringTraffic},
        {"halt-receive", HaltDuringReceives},  {"halt-request", HaltDuringRequest},
        {"surprise-removal", SurpriseRemoval}, {"reset-traffic", ResetDuringTraffic},
    };
    return stories;
}

const Story* FindStory(const std::string& name) {
    for (const Story& s : Stories())
        if (name == s.name) return &s;
    return nullptr;
}

}  // namespace explore
