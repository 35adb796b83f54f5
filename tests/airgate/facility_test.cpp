// Events, the shared block and message queues against a test driver that offers the facility, and
// against one that does not (as this system's drivers do not).
#include <cstring>

#include "platform/kernel/le_bytes.h"
#include "tests/airgate/airgate_bench.h"

namespace {

constexpr char kGuid[] = "{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr ULONG kBlockSize = 0x2000;
constexpr ULONG kBlockAddress = 0x00A40000;

// The driver side of the facility, as a test driver offers it.
struct Facility {
    std::shared_ptr<win32::EventObject> event;
    ULONG reference = 0;
    std::vector<ULONG> queues;  // registered queue record addresses
    int mapped = 0;
    DWORD mapped_for = 0;  // the process the block is mapped into
    DWORD freed_for = 0;   // the process the block is taken from
    std::vector<NDIS_OID> seen;
    bool makes_events = true;      // NT: the driver creates the named event it registers
    bool gives_references = true;  // NT: and answers its reference
    bool takes_queues = true;
    bool clears_handle = false;  // Win9x: a driver that writes over the application's handle
};
// The hook is a plain function without a context argument, so this pointer is its way to the
// running test's Facility.
Facility* g_facility = nullptr;

NDIS_STATUS FacilityQuery(NDIS_OID oid, PVOID buffer, ULONG length, PULONG written, PULONG) {
    Facility& f = *g_facility;
    const std::span<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer), buffer ? length : 0);
    f.seen.push_back(oid);
    switch (oid) {
        case OID_AIR_EVENT_REGISTER: {
            if (length < kEventRecordSize) return NDIS_STATUS_BUFFER_TOO_SHORT;
            win32::System& system = win32::System::Current();
            if (system.platform() == win32::Platform::Win9x) {
                f.event = system.EventOf(le::Get32(bytes, 4));
                if (f.clears_handle) le::Write32(bytes, 0, 0);
            } else {
                std::u16string name;
                for (std::size_t at = 12; at + 1 < kEventRecordSize && le::Get16(bytes, at) != 0;
                     at += 2)
                    name.push_back(static_cast<char16_t>(le::Get16(bytes, at)));
                le::Write32(bytes, 4, f.gives_references ? 0x7000 + ++f.reference : 0);
                *written = kEventRecordSize;
                if (!f.makes_events) return NDIS_STATUS_SUCCESS;
                f.event = system.KernelEvent(name, false);
            }
            *written = kEventRecordSize;
            return f.event != nullptr ? NDIS_STATUS_SUCCESS : NDIS_STATUS_INVALID_DATA;
        }
        case OID_AIR_EVENT_UNREGISTER:
            f.event = nullptr;
            return NDIS_STATUS_SUCCESS;
        case OID_AIR_MEMORY_SIZE:
            le::Write32(bytes, 0, kBlockSize);
            *written = 4;
            return NDIS_STATUS_SUCCESS;
        case OID_AIR_MEMORY_ALLOCATE:
            ++f.mapped;
            f.mapped_for = GetProcessId(
                reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(le::Get32(bytes, 0))));
            le::Write32(bytes, 0, kBlockAddress);
            *written = 4;
            return NDIS_STATUS_SUCCESS;
        case OID_AIR_MEMORY_FREE:
            if (length != 4) return NDIS_STATUS_INVALID_LENGTH;
            --f.mapped;
            f.freed_for = GetProcessId(
                reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(le::Get32(bytes, 0))));
            return NDIS_STATUS_SUCCESS;
        case OID_AIR_QUEUE_REGISTER:
            if (length != 4 || !f.takes_queues) return NDIS_STATUS_INVALID_LENGTH;
            f.queues.push_back(le::Get32(bytes, 0));
            return NDIS_STATUS_SUCCESS;
        case OID_AIR_QUEUE_UNREGISTER:
            if (length != 4) return NDIS_STATUS_INVALID_LENGTH;
            std::erase(f.queues, le::Get32(bytes, 0));
            return NDIS_STATUS_SUCCESS;
        default:
            return NDIS_STATUS_INVALID_OID;
    }
}

class FacilityTest : public AirgateBench, public ::testing::WithParamInterface<win32::Platform> {
  protected:
    void SetUp() override {
        AirgateBench::SetUp();
        g_facility = &facility;
        // Must come before Install, which lays out the keys for the current platform, and before
        // MacOpen, which expects a bridge name on Win9x and an instance id on NT.
        system.SetPlatform(GetParam());
        Install(Card("0000", "Velor PC Card", kGuid, ""), true);
        device = MacOpen(GetParam() == win32::Platform::Win9x ? "AIRGATE$0000" : kGuid, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        MacClose("", 0, device);
        // The hook goes before the pointer it dereferences, so no request can reach a cleared
        // g_facility.
        testmini::knobs().extra_query = nullptr;
        g_facility = nullptr;
        EXPECT_EQ(system.OpenHandles(), 0u);
        AirgateBench::TearDown();
    }
    Facility facility;
    HANDLE device = INVALID_HANDLE_VALUE;
};

TEST_P(FacilityTest, EventsAreSignalledByTheDriverAndWaitedForOnVirtualTime) {
    testmini::knobs().extra_query = FacilityQuery;
    EventRecord record;
    // The fill makes untouched bytes visible: the zero expected at byte 8 below can only be there
    // if it was written.
    std::memset(record.bytes, 0xEE, sizeof record.bytes);
    ASSERT_TRUE(MacEventCreate(device, &record));
    ASSERT_NE(facility.event, nullptr);
    EXPECT_NE(le::Get32(record.bytes, 4), 0u);
    EXPECT_EQ(le::Get32(record.bytes, 8), 0u);
    const vm::Nanoseconds before = machine.Now();
    // Nobody sets the event, so the wait must use up its whole 25 ms of virtual time. This also
    // shows that the event does not start out signalled.
    EXPECT_EQ(MacEventWait(&record, 25), WAIT_TIMEOUT);
    EXPECT_EQ(machine.Now() - before, 25 * vm::kMillisecond);
    // The wait below advances virtual time, which lets this run 3 ms in and end the wait well
    // before its limit.
    machine.scheduler().After(3 * vm::kMillisecond, vm::EventKind::Device,
                              [&] { facility.event->Set(); });
    EXPECT_EQ(MacEventWait(&record, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(MacEventWait(nullptr, 1000), 0u);
    MacEventDestroy(device, &record);
    EXPECT_EQ(facility.event, nullptr);
    EXPECT_EQ(le::Get32(record.bytes, 0), 0u);
    EXPECT_EQ(le::Get32(record.bytes, 4), 0u);
    MacEventDestroy(device, nullptr);

    // Each event gets the next name.
    ASSERT_TRUE(MacEventCreate(device, &record));
    // Name characters take one byte on Win9x and two on NT. The 13 letters compared therefore lie
    // at bytes 12 to 24, or at the even bytes 12 to 36; what follows them is not compared.
    const std::size_t step = GetParam() == win32::Platform::Win9x ? 1 : 2;
    const char expected[] = "MacIoctlEvent";
    for (std::size_t i = 0; i < sizeof expected - 1; ++i)
        EXPECT_EQ(record.bytes[12 + i * step], static_cast<std::uint8_t>(expected[i]));
    MacEventDestroy(device, &record);
}

TEST_P(FacilityTest, AnEventKeepsItsHandleWhatEverTheDriverWritesOverIt) {
    if (GetParam() != win32::Platform::Win9x) GTEST_SKIP() << "the driver makes the event on NT";
    testmini::knobs().extra_query = FacilityQuery;
    facility.clears_handle = true;
    const std::size_t handles = system.OpenHandles();
    EventRecord record;
    ASSERT_TRUE(MacEventCreate(device, &record));
    ASSERT_NE(facility.event, nullptr);
    facility.event->Set();
    EXPECT_EQ(MacEventWait(&record, 0), WAIT_OBJECT_0);
    MacEventDestroy(device, &record);
    EXPECT_EQ(system.OpenHandles(), handles);
}

TEST_P(FacilityTest, TheSharedBlockAndQueuesAreRegisteredAndUndone) {
    testmini::knobs().extra_query = FacilityQuery;
    EXPECT_EQ(MacMemorySize(device), kBlockSize);
    EXPECT_EQ(MacMemoryAllocate(device), kBlockAddress);
    EXPECT_EQ(facility.mapped, 1);
    EXPECT_EQ(facility.mapped_for, GetCurrentProcessId());
    MacMemoryFree(device);
    EXPECT_EQ(facility.mapped, 0);
    EXPECT_EQ(facility.freed_for, GetCurrentProcessId());

    // Room for the record's fixed part and two message slots of 8 bytes.
    std::vector<std::uint8_t> storage(kQueueMessageAreaOffset + 2 * 8, 0xEE);
    auto* queue = reinterpret_cast<MessageQueueRecord*>(storage.data());
    // Forgets the memory requests above, so that the emptiness check below speaks of the refused
    // queue alone.
    facility.seen.clear();
    EXPECT_EQ(MacMessageCreateQueue(device, queue, 1, 11, 22), nullptr);
    EXPECT_TRUE(facility.seen.empty());  // a single slot is refused without a request
    // Two slots are the fewest a queue has.
    ASSERT_EQ(MacMessageCreateQueue(device, queue, 2, 11, 22), queue);
    const std::span<const std::uint8_t> bytes(storage.data(), kQueueMessageAreaOffset);
    // The last two arguments are not stored in argument order: 11 lands at 0x220 and 22 at 0x210.
    EXPECT_EQ(le::Get32(bytes, 0x21C), 2u);
    EXPECT_EQ(le::Get32(bytes, 0x220), 11u);
    EXPECT_EQ(le::Get32(bytes, 0x210), 22u);
    EXPECT_EQ(le::Get32(bytes, 0x214), 0u);
    EXPECT_EQ(le::Get32(bytes, 0x218), 0u);
    // Records hold addresses in 32 bits, so the pointer is cut to that width before it is
    // compared.
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(queue));
    EXPECT_EQ(le::Get32(bytes, 0x224), address + kQueueMessageAreaOffset);
    EXPECT_EQ(facility.queues, std::vector<ULONG>{address});
    facility.event->Set();
    // The queue's event record lies inside the queue record, from byte 4. The event was set just
    // before, so a wait of 0 ms succeeds.
    EXPECT_EQ(MacEventWait(reinterpret_cast<EventRecord*>(storage.data() + 4), 0), WAIT_OBJECT_0);
    // Takes no device, so the record must hold what is needed to reach the driver, and its memory
    // must still be there.
    MacMessageDestroyQueue(queue);
    EXPECT_TRUE(facility.queues.empty());
    EXPECT_EQ(facility.event, nullptr);

    // A queue the driver refuses takes its event back (the fixture checks no handle stays open).
    facility.takes_queues = false;
    EXPECT_EQ(MacMessageCreateQueue(device, queue, 2, 11, 22), nullptr);
    EXPECT_EQ(facility.event, nullptr);
    // The event is registered before the queue, so when the queue is refused the last request has
    // to be the one that takes the event back.
    EXPECT_EQ(facility.seen.back(), OID_AIR_EVENT_UNREGISTER);
}

TEST_P(FacilityTest, AnEventTheDriverRegistersButCannotBeOpenedIsUndone) {
    testmini::knobs().extra_query = FacilityQuery;
    // A missing record is refused before anything is sent to the driver.
    EXPECT_FALSE(MacEventCreate(device, nullptr));
    EXPECT_TRUE(facility.seen.empty());
    // On Win9x the library makes the event itself; on NT it opens the one the driver made.
    if (GetParam() == win32::Platform::Win9x) return;
    facility.makes_events = false;
    EventRecord record;
    EXPECT_FALSE(MacEventCreate(device, &record));
    EXPECT_EQ(facility.seen,
              (std::vector<NDIS_OID>{OID_AIR_EVENT_REGISTER, OID_AIR_EVENT_UNREGISTER}));
    EXPECT_EQ(le::Get32(record.bytes, 0), 0u);
    EXPECT_EQ(le::Get32(record.bytes, 4), 0u);
    // A registration answered without a reference has failed: nothing to undo, nothing opened.
    facility.makes_events = true;
    facility.gives_references = false;
    facility.seen.clear();
    EXPECT_FALSE(MacEventCreate(device, &record));
    EXPECT_EQ(facility.seen, std::vector<NDIS_OID>{OID_AIR_EVENT_REGISTER});
    EXPECT_EQ(le::Get32(record.bytes, 0), 0u);
    // This time the driver did make its event, and no unregister request came to drop it, so the
    // test lets go of it before the fixture counts open handles.
    facility.event = nullptr;
}

TEST_P(FacilityTest, AgainstADriverWithoutTheFacilityEverythingFailsAndNothingStaysOpen) {
    EventRecord record;
    EXPECT_FALSE(MacEventCreate(device, &record));
    // The driver wrote into the record before it refused: no handle or reference is left in it
    // for a later destroy to close or unregister.
    EXPECT_EQ(le::Get32(record.bytes, 0), 0u);
    EXPECT_EQ(le::Get32(record.bytes, 4), 0u);
    // The recording hook is in place for the destroy alone, so that an unregister request, if one
    // were sent, would show up in seen.
    testmini::knobs().extra_query = FacilityQuery;
    MacEventDestroy(device, &record);
    EXPECT_TRUE(facility.seen.empty());
    testmini::knobs().extra_query = nullptr;
    EXPECT_EQ(MacMemorySize(device), 0u);
    EXPECT_EQ(MacMemoryAllocate(device), 0u);
    MacMemoryFree(device);
    std::vector<std::uint8_t> storage(kQueueMessageAreaOffset + 64);
    EXPECT_EQ(MacMessageCreateQueue(device, reinterpret_cast<MessageQueueRecord*>(storage.data()),
                                    4, 1, 2),
              nullptr);
    EXPECT_EQ(system.OpenHandles(), 1u);  // the device alone
}

INSTANTIATE_TEST_SUITE_P(Airgate, FacilityTest,
                         ::testing::Values(win32::Platform::Win2000, win32::Platform::Win9x),
                         [](const auto& param_info) {
                             return param_info.param == win32::Platform::Win9x ? "Win9x" : "Nt";
                         });

}  // namespace
