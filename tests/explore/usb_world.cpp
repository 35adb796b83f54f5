/*
 * Brings up one simulated airusb adapter, lets a story act on it under an explorer's schedule, and
 * judges what is left at the end. The constructor clears the host's records once start-up is over,
 * so later counts cover the story alone. Send, Query and Set note the work they leave open in
 * tickets_ and requests_; Finish runs the schedule, waits for that work, halts, and turns
 * leftovers into failures. The halting flag stops new work, while halted ends Run.
 */
#include "tests/explore/usb_world.h"

#include <cstdio>

#include "core/requests/oids.h"
#include "lab/card_setup.h"

namespace explore {

namespace {

constexpr const char* kName = "airusb#1";

std::vector<std::vector<std::uint8_t>> Frame() {
    std::vector<std::uint8_t> f(60, 0x5A);
    f[0] = 0x02;
    f[12] = 0x08;  // IPv4
    f[13] = 0x00;
    return {f};
}

// A 60-byte header and a 10-byte body, 70 bytes in all. The 802.11 addresses start at 18, 24 and
// 30; an Ethernet destination, source and length fill 46 to 59. The tag ends both source addresses
// and the body, so frames can be told apart.
std::vector<std::uint8_t> ReceivedFrame(std::uint8_t tag) {
    const std::vector<std::uint8_t> body = {0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00, 0x45, tag};
    std::vector<std::uint8_t> m(60 + body.size(), 0);
    m[14] = 0x08;  // data
    m[15] = 0x02;  // from the distribution system
    for (int i = 18; i < 24; ++i) m[static_cast<std::size_t>(i)] = 0xFF;
    m[24] = m[30] = 0x02;
    m[29] = 0x01;
    m[35] = tag;
    // The length is stored twice, low byte first at 44 and high byte first at 58. Only the low
    // byte is written, which holds while the body stays under 256 bytes.
    m[44] = static_cast<std::uint8_t>(body.size());
    for (int i = 46; i < 52; ++i) m[static_cast<std::size_t>(i)] = 0xFF;
    m[52] = 0x02;
    m[57] = tag;
    m[59] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), m.begin() + 60);
    return m;
}

}  // namespace

UsbWorld::UsbWorld(std::uint64_t seed, bool trace) {
    machine.registry().Create(lab::ParametersKey(kName));
    host.LoadDriver("airusb", airusb::DriverEntry);
    ndis::AdapterConfig config;
    config.name = kName;
    config.driver = "airusb";
    config.registry_key = lab::ParametersKey(kName);
    config.physical_device = port.DeviceObject();
    adapter = host.CreateAdapter(config);
    if (host.Initialize(adapter) != NDIS_STATUS_SUCCESS) Fail("Initialize failed");
    // Little-endian 0x0000000B: directed, multicast and broadcast frames. Receive sends
    // broadcasts, so that bit has to be in it.
    host.Set(adapter, OID_GEN_CURRENT_PACKET_FILTER, {0x0B, 0, 0, 0});
    // As when associated: the medium connected, the data path open.
    core::AdapterContext* c = &Usb()->core;
    c->media_disconnected = 0;
    c->access_gate = static_cast<USHORT>(c->access_gate & ~core::kGateDataPath);
    // Start-up work runs out before the records are cleared; a completion left over from it would
    // count in Finish as an answer to the story.
    machine.RunFor(10 * vm::kMillisecond);
    host.ClearRecords();
    explorer = std::make_unique<vm::Explorer>(machine, seed, host.ContextSlots());
    explorer->KeepTrace(trace, trace ? stdout : nullptr);
    tracing_ = trace;
}

UsbWorld::~UsbWorld() = default;

void UsbWorld::Send() {
    if (!halting) tickets_.push_back(host.Send(adapter, Frame()));
}

// Not held back by halting, so a frame can still arrive during Halt.
void UsbWorld::Receive(std::uint8_t tag) {
    model.usb().Send(ReceivedFrame(tag));
}

void UsbWorld::Query(std::uint32_t oid, std::uint32_t length) {
    if (halting) return;
    const ndis::RequestResult r = host.Query(adapter, oid, length, 0);
    // Only a pended request is counted, since Finish compares this number with the completion
    // records.
    if (r.pended) ++requests_;
    Note("query 0x%X: %s", oid, r.pended ? "pended" : "answered at once");
}

void UsbWorld::Set(std::uint32_t oid, std::vector<std::uint8_t> data) {
    if (halting) return;
    const ndis::RequestResult r = host.Set(adapter, oid, std::move(data), 0);
    if (r.pended) ++requests_;
    Note("set 0x%X: %s", oid, r.pended ? "pended" : "answered at once");
}

void UsbWorld::Note(const char* format, std::uint32_t oid, const char* what) {
    if (!tracing_) return;
    std::printf("  %llu us ", static_cast<unsigned long long>(machine.Now() / 1000));
    std::printf(format, oid, what);
    std::printf("\n");
}

void UsbWorld::Run(vm::Nanoseconds duration) {
    // The duration is rounded up to whole steps: 2.5 ms takes three. Testing halted rather than
    // halting keeps the machine running while Halt is under way.
    for (vm::Nanoseconds done = 0; done < duration && !halted; done += vm::kMillisecond)
        machine.RunFor(vm::kMillisecond);
}

void UsbWorld::Halt() {
    if (halting) return;
    // The framework sends and asks nothing more once Halt is called; the other processor goes
    // on running timers and completions until it returns.
    halting = true;
    Usb()->core.media_disconnected = 1;
    host.Halt(adapter);
    halted = true;
}

StoryResult UsbWorld::Finish() {
    if (!explorer->Run()) Fail("the schedule deadlocked or never ended");
    result.switches = explorer->Switches();
    result.trace = explorer->Trace();
    if (tracing_) {
        for (const ndis::Record& r : host.Records())
            if (r.kind == ndis::RecordKind::QueryComplete ||
                r.kind == ndis::RecordKind::SetComplete || r.kind == ndis::RecordKind::Fault)
                std::printf("  record at %llu us: %s 0x%X %s\n",
                            static_cast<unsigned long long>(r.time / 1000),
                            r.kind == ndis::RecordKind::Fault ? "fault" : "completion", r.status,
                            r.text.c_str());
    }
    if (!halting) {
        // Everything under way finishes while the adapter still runs: a send or request still
        // open after two seconds was lost.
        machine.RunFor(2 * vm::kSecond);
        std::size_t open = 0;
        for (const ndis::SendTicket* t : tickets_) open += t->completed ? 0 : 1;
        // A removed device is excused here, but not after Halt, where every ticket must be
        // complete.
        if (open != 0 && !removed) {
            const airusb::UsbBusContext* bus = airusb::BusOf(Usb());
            char state[160];
            std::snprintf(state, sizeof state,
                          " (bus: open %d, pipe failed %d, write in flight %d, request queued %d,"
                          " outstanding %d, writing %d)",
                          bus->open, bus->pipe_failed, bus->write_in_flight, bus->request_queued,
                          bus->request_outstanding, bus->request_writing);
            Fail(std::to_string(open) + " send(s) never completed" + state);
        }
        answered_ = host.CountOf(ndis::RecordKind::QueryComplete) +
                    host.CountOf(ndis::RecordKind::SetComplete);
        // This test also keeps the unsigned subtraction below from wrapping.
        if (answered_ < requests_ && !removed)
            Fail(std::to_string(requests_ - answered_) + " pended request(s) never completed");
        Halt();
    }
    for (const ndis::SendTicket* t : tickets_)
        if (!t->completed) Fail("a send still open after Halt");
    if (host.OutstandingAllocations() != 0 || stack.OutstandingPool() != 0 ||
        stack.OutstandingIrps() != 0)
        Fail("memory, pool or packets left after Halt");
    // Read last, so that faults raised during Halt are included.
    for (const std::string& f : stack.Faults()) result.faults.push_back("usb: " + f);
    for (const std::string& f : machine.faults().Unexpected()) result.faults.push_back(f);
    return result;
}

}  // namespace explore
