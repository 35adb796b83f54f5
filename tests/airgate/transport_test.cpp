// Device open and requests on the NT road and the Win9x bridge road.
#include <algorithm>
#include <cstring>

#include "tests/airgate/airgate_bench.h"
#include "tests/fixtures/held_device.h"

namespace {

// Opens a device by name, sends requests through MacIoctl and checks the returned bytes, the count
// and the number of open handles. Most tests take the NT road with an instance id; the last one
// switches the platform and uses a bridge name. Buffers are placed at chosen offsets from a 4-byte
// boundary, because the bytes must travel alike whether or not the library works on a copy.
constexpr char kGuid[] = "{AAAAAAAA-0000-0000-0000-000000000001}";

class TransportTest : public AirgateBench {
  protected:
    HANDLE OpenCard() {
        // Starts at a value other than 0, so the check below proves that MacOpen wrote it.
        std::uint8_t flag = 7;
        HANDLE handle = MacOpen(name.c_str(), &flag);
        EXPECT_EQ(flag, 0);
        return handle;
    }
    std::string name = kGuid;
};

// A buffer that starts `offset` bytes past a 4-byte boundary.
struct Placed {
    // The start moves by offset and then by at most 3 more bytes to reach the wanted alignment, 6
    // at worst. The 8 spare bytes therefore leave at least 2 behind the buffer, so bytes[length]
    // can be read as a guard.
    explicit Placed(std::size_t length, std::size_t offset)
        : storage(length + 8, 0xEE), bytes(storage.data() + offset) {
        while (reinterpret_cast<std::uintptr_t>(bytes) % 4 != offset % 4) ++bytes;
    }
    // Must be declared before bytes, which is initialised from it. A copied Placed would still
    // point into the original's storage.
    std::vector<std::uint8_t> storage;
    std::uint8_t* bytes;
};

TEST_F(TransportTest, AnswersArriveAlikeInAlignedAndUnalignedBuffersOfAnyLength) {
    Install(Card("0000", "Velor PC Card", kGuid, ""), true);
    HANDLE handle = OpenCard();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // The lengths include values on both sides of 64 and of 4096.
    for (std::size_t length : {4u, 5u, 63u, 64u, 65u, 100u, 4096u, 5000u}) {
        for (std::size_t offset : {0u, 1u, 3u}) {
            SCOPED_TRACE(testing::Message() << length << " bytes at +" << offset);
            Placed placed(length, offset);
            DWORD count = 0;
            ASSERT_TRUE(MacIoctl(handle, testmini::kOidFillBuffer, placed.bytes,
                                 static_cast<DWORD>(length), &count));
            EXPECT_EQ(count, length);
            for (std::size_t i = 0; i < length; ++i) {
                // The expected pattern repeats after 256 bytes: index 0 and index 256 both give
                // 0x5A, index 1 gives 0x5B. The loop stops at the first wrong byte to report one
                // failure per buffer.
                if (placed.bytes[i] != static_cast<std::uint8_t>(i ^ 0x5A)) {
                    ADD_FAILURE() << "byte " << i;
                    break;
                }
            }
            EXPECT_EQ(placed.bytes[length], 0xEE);  // nothing beyond the buffer
        }
    }
    // The driver's failure shows as false, with the count of what it wrote.
    std::uint8_t small[2] = {0xEE, 0xEE};
    DWORD count = 9;
    // Two bytes cannot hold the four-byte answer. The count goes from 9 to 0, so it is written on
    // failure too.
    EXPECT_FALSE(MacIoctl(handle, testmini::kOidImmediateQuery, small, sizeof small, &count));
    EXPECT_EQ(count, 0u);
    MacClose(name.c_str(), 0, handle);
    EXPECT_EQ(system.OpenHandles(), 0u);
}

// Sets carry their data in the buffer: the driver must see the caller's bytes, copied or not.
NDIS_STATUS ReverseInPlace(NDIS_OID oid, PVOID buffer, ULONG length, PULONG written, PULONG) {
    if (oid != 0xFF00EC40) return NDIS_STATUS_INVALID_OID;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // Reversing shows both directions at once: 0 1 2 3 4 comes back as 4 3 2 1 0 only if the
    // driver saw the caller's bytes and its result was returned.
    std::reverse(bytes, bytes + length);
    *written = length;
    return NDIS_STATUS_SUCCESS;
}

TEST_F(TransportTest, TheDriverReadsTheCallersBytesInAnyBuffer) {
    testmini::knobs().extra_query = ReverseInPlace;
    Install(Card("0000", "Velor PC Card", kGuid, ""), true);
    HANDLE handle = OpenCard();
    for (std::size_t length : {5u, 100u}) {
        for (std::size_t offset : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << length << " bytes at +" << offset);
            Placed placed(length, offset);
            for (std::size_t i = 0; i < length; ++i) placed.bytes[i] = static_cast<std::uint8_t>(i);
            DWORD count = 0;
            ASSERT_TRUE(
                MacIoctl(handle, 0xFF00EC40, placed.bytes, static_cast<DWORD>(length), &count));
            EXPECT_EQ(placed.bytes[0], length - 1);
            EXPECT_EQ(placed.bytes[length - 1], 0);
        }
    }
    MacClose(name.c_str(), 0, handle);
    testmini::knobs().extra_query = nullptr;
}

TEST_F(TransportTest, NullAndEmptyBuffersSendAFourByteRequestAndWriteNothing) {
    Install(Card("0000", "Velor PC Card", kGuid, ""), true);
    HANDLE handle = OpenCard();
    // The driver writes 4 bytes into the local stand-in; the count never passes the length.
    std::uint8_t untouched = 0xEE;
    struct Case {
        std::uint8_t* buffer;
        DWORD length;
        DWORD count;
    } cases[] = {{nullptr, 100, 4}, {nullptr, 2, 2}, {nullptr, 0, 0}, {&untouched, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.buffer ? "buffer" : "null") << ", " << c.length);
        DWORD count = 99;
        EXPECT_TRUE(MacIoctl(handle, testmini::kOidImmediateQuery, c.buffer, c.length, &count));
        EXPECT_EQ(count, c.count);
    }
    EXPECT_EQ(untouched, 0xEE);
    DWORD count = 0;
    EXPECT_TRUE(MacIoctl(handle, testmini::kOidImmediateQuery, nullptr, 0, nullptr));
    // A heap copy that cannot be had fails the request before it is sent; up to 64 bytes the
    // local buffer serves.
    system.SetHeapFailure([](std::size_t, std::uint64_t) { return true; });
    for (std::size_t length : {64u, 65u, 200u}) {
        SCOPED_TRACE(length);
        Placed placed(length, 1);
        EXPECT_EQ(MacIoctl(handle, testmini::kOidFillBuffer, placed.bytes,
                           static_cast<DWORD>(length), &count),
                  length == 64);
        EXPECT_EQ(placed.bytes[0], length == 64 ? 0x5A : 0xEE);
    }
    system.SetHeapFailure(nullptr);
    MacClose(name.c_str(), 0, handle);
}

TEST_F(TransportTest, OpenFailsForUnknownNamesAndUnsupportedPlatforms) {
    Install(Card("0000", "Velor PC Card", kGuid, ""), true);
    const std::string long_name(5000, 'x');
    for (const char* bad : {"{00000000-0000-0000-0000-000000000000}", "", long_name.c_str()}) {
        EXPECT_EQ(MacOpen(bad, nullptr), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(MacOpen(nullptr, nullptr), INVALID_HANDLE_VALUE);
    DWORD count = 5;
    std::uint8_t buffer[4];
    // A request on an invalid handle fails but still clears the count, here from 5 to 0.
    EXPECT_FALSE(MacIoctl(INVALID_HANDLE_VALUE, testmini::kOidImmediateQuery, buffer, 4, &count));
    EXPECT_EQ(count, 0u);
    // Closing an invalid handle has to be harmless, as a caller may do it after a failed open.
    MacClose(name.c_str(), 0, INVALID_HANDLE_VALUE);
    system.SetPlatform(win32::Platform::Win32s);
    EXPECT_EQ(MacOpen(kGuid, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(system.OpenHandles(), 0u);
}

TEST_F(TransportTest, TheBridgeRoadSelectsTheAdapterAndCarriesPendedRequests) {
    system.SetPlatform(win32::Platform::Win9x);
    Install(Card("0000", "Velor PC Card", "", ""), true);
    // The bridge name is built from the instance, "0000", and not from the id, which is left empty
    // here.
    name = "AIRGATE$0000";
    HANDLE handle = OpenCard();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::uint8_t answer[4] = {};
    DWORD count = 0;
    const vm::Nanoseconds before = machine.Now();
    EXPECT_TRUE(MacIoctl(handle, testmini::kOidPendingQuery, answer, sizeof answer, &count));
    // The driver answers this request later, and MacIoctl waits for it: it returns after exactly 5
    // ms of virtual time with the answer already in the buffer.
    EXPECT_EQ(machine.Now() - before, 5 * vm::kMillisecond);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(answer[0], 0x44);
    // Repeats the unaligned case on this road; the last byte is 0x63 ^ 0x5A, which is 0x39.
    Placed placed(100, 3);
    EXPECT_TRUE(MacIoctl(handle, testmini::kOidFillBuffer, placed.bytes, 100, &count));
    EXPECT_EQ(placed.bytes[99], 99 ^ 0x5A);
    MacClose(name.c_str(), 0, handle);
    EXPECT_EQ(system.OpenHandles(), 0u);

    // The bridge answers 0 for an adapter it does not know: no channel, and the handle is closed.
    for (const char* bad : {"AIRGATE$0009", "AIRGATE", "NOBRIDGE$0000", "$0000"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(MacOpen(bad, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(system.OpenHandles(), 0u);
    }
}

// A refusing driver writes its status into the caller's buffer (a MIB item's result word), and a
// driver may write past the count it reports: on both roads, in any buffer, the caller reads all
// of it.
NDIS_STATUS WritesPastItsCount(NDIS_OID oid, PVOID buffer, ULONG length, PULONG written, PULONG) {
    if (oid != 0xFF00EC41 && oid != 0xFF00EC42) return NDIS_STATUS_INVALID_OID;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (ULONG i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    if (oid == 0xFF00EC42) {
        *written = 0;
        return NDIS_STATUS_FAILURE;
    }
    *written = 2;
    return NDIS_STATUS_SUCCESS;
}

TEST_F(TransportTest, TheDriversWritesReachTheCallerPastTheCountAndOnFailure) {
    testmini::knobs().extra_query = WritesPastItsCount;
    for (bool win9x : {false, true}) {
        system.SetPlatform(win9x ? win32::Platform::Win9x : win32::Platform::Win2000);
        Install(Card(win9x ? "0001" : "0000", "Velor PC Card", win9x ? "" : kGuid, ""), true);
        name = win9x ? "AIRGATE$0001" : kGuid;
        HANDLE handle = OpenCard();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        for (DWORD oid : {0xFF00EC41u, 0xFF00EC42u}) {
            for (std::size_t offset : {0u, 1u}) {
                for (std::size_t length : {12u, 100u}) {  // a local copy and a heap copy
                    SCOPED_TRACE(testing::Message()
                                 << (win9x ? "Win9x " : "NT ") << std::hex << oid << std::dec
                                 << ", " << length << " bytes at +" << offset);
                    Placed placed(length, offset);
                    DWORD count = 99;
                    EXPECT_EQ(
                        MacIoctl(handle, oid, placed.bytes, static_cast<DWORD>(length), &count),
                        oid == 0xFF00EC41u);
                    EXPECT_EQ(count, oid == 0xFF00EC41u ? 2u : 0u);
                    for (std::size_t i = 0; i < length; ++i) {
                        if (placed.bytes[i] != static_cast<std::uint8_t>(i ^ 0x5A)) {
                            ADD_FAILURE() << "byte " << i;
                            break;
                        }
                    }
                    EXPECT_EQ(placed.bytes[length], 0xEE);
                }
            }
        }
        MacClose(name.c_str(), 0, handle);
    }
    testmini::knobs().extra_query = nullptr;
    EXPECT_EQ(system.OpenHandles(), 0u);
}

// A bridge request that is never answered in time: MacIoctl fails, and the answer that comes
// later writes neither into the caller's buffer nor into a copy MacIoctl has freed.
TEST_F(TransportTest, ALateAnswerNeverLandsInABufferMacIoctlHasLetGo) {
    system.SetPlatform(win32::Platform::Win9x);
    auto hung = std::make_shared<win32_test::HeldDevice>();
    ASSERT_TRUE(machine.devices().Add("HUNG", hung));
    // The bridge's own answers pend: airgate waits for them.
    hung->later = [&](std::function<void()> answer) {
        machine.scheduler().After(vm::kMillisecond, vm::EventKind::Device, std::move(answer));
    };
    name = "HUNG$0000";
    HANDLE handle = OpenCard();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // The instance name and its terminator, nothing more.
    EXPECT_EQ(hung->inputs.front(), (std::vector<std::uint8_t>{'0', '0', '0', '0', 0}));
    for (std::size_t offset : {0u, 1u}) {
        for (std::size_t length : {8u, 100u}) {
            SCOPED_TRACE(testing::Message() << length << " bytes at +" << offset);
            // On Windows the program would hang with the bridge.
            system.ExpectFault(
                "GetOverlappedResult on 0x00170002 waits for ever: device \"\\\\.\\HUNG\"");
            Placed placed(length, offset);
            machine.scheduler().After(61 * vm::kSecond, vm::EventKind::Device, [&] {
                win32_test::HeldDevice::Answer(*hung->held.back(), vm::kIoSuccess, 8);
            });
            DWORD count = 99;
            EXPECT_FALSE(MacIoctl(handle, testmini::kOidImmediateQuery, placed.bytes,
                                  static_cast<DWORD>(length), &count));
            EXPECT_EQ(count, 0u);
            machine.RunFor(2 * vm::kSecond);
            EXPECT_TRUE(hung->held.back()->completed());
            EXPECT_TRUE(std::all_of(placed.storage.begin(), placed.storage.end(),
                                    [](std::uint8_t b) { return b == 0xEE; }));
        }
    }
    // The bridge is told to let the adapter go before the handle closes.
    MacClose(name.c_str(), 0, handle);
    EXPECT_EQ(hung->codes.back(), win32_test::HeldDevice::kReleaseAdapter);
    EXPECT_TRUE(hung->held.back()->completed());
    EXPECT_EQ(system.OpenHandles(), 0u);
    // On the NT family there is no bridge to tell.
    system.SetPlatform(win32::Platform::Win2000);
    hung->codes.clear();
    handle = MacOpen("HUNG", nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    MacClose("HUNG", 0, handle);
    EXPECT_TRUE(hung->codes.empty());
    EXPECT_EQ(system.OpenHandles(), 0u);
}

}  // namespace
