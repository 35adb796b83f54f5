// Framework services one by one, against an adapter the host created (no miniport needed).
#include <array>
#include <cstring>

#include "tests/fixtures/framework_host_bench.h"

namespace {

using ndis::RecordKind;

// Gives each test a created but never initialized adapter and the registry key its configuration
// is read from. Both pointers are borrowed from the host and the machine, so nothing is freed
// here.
class ServicesTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        adapter = host.CreateAdapter(Config());
        // The path comes from the same Config() the adapter was created with, so values a test
        // puts under key are the ones Open finds.
        key = machine.registry().Create(Config().registry_key);
    }
    // The caller must pass the handle to NdisCloseConfiguration. The status starts as failure so
    // that success can only have been written by the call.
    NDIS_HANDLE Open() {
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        NDIS_HANDLE handle = nullptr;
        NdisOpenConfiguration(&status, &handle, adapter->handle());
        EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
        return handle;
    }
    ndis::Adapter* adapter = nullptr;
    vm::RegKey* key = nullptr;
};

// One registry value and the answer expected for it. The type asked for and the type returned may
// differ: a hex integer comes back as a plain integer, and a multi-string answers a request for a
// string. On a failure status the last three fields are not looked at.
struct ReadCase {
    const char* name;
    vm::RegValue value;
    NDIS_PARAMETER_TYPE asked;
    NDIS_STATUS status;
    NDIS_PARAMETER_TYPE type;
    ULONG integer;
    std::u16string text;
};

TEST_F(ServicesTest, ConfigurationValuesConvertAsTheFrameworkConvertsThem) {
    // Text turns into a number up to the first character that does not fit: " 2432" skips the
    // space, "3e0z" read as hex stops at z with 0x3E0, and "x12" gives 0 with success. The
    // 40000-character string needs 80000 bytes, more than a 16-bit length can state, so it fails.
    const ReadCase cases[] = {
        {"dword", vm::RegValue::Dword(42), NdisParameterInteger, 0, NdisParameterInteger, 42, u""},
        {"dword-as-hex", vm::RegValue::Dword(0x300), NdisParameterHexInteger, 0,
         NdisParameterInteger, 0x300, u""},
        {"decimal-text", vm::RegValue::String(u" 2432"), NdisParameterInteger, 0,
         NdisParameterInteger, 2432, u""},
        {"hex-text", vm::RegValue::String(u"3e0z"), NdisParameterHexInteger, 0,
         NdisParameterInteger, 0x3E0, u""},
        {"junk-text", vm::RegValue::String(u"x12"), NdisParameterInteger, 0, NdisParameterInteger,
         0, u""},
        {"string", vm::RegValue::String(u"velor-lab"), NdisParameterString, 0, NdisParameterString,
         0, u"velor-lab"},
        {"no-bytes", vm::RegValue{vm::RegType::String, {}}, NdisParameterString, 0,
         NdisParameterString, 0, u""},
        {"too-long", vm::RegValue::String(std::u16string(40000, u'x')), NdisParameterString,
         NDIS_STATUS_FAILURE, NdisParameterString, 0, u""},
        {"multi", vm::RegValue::MultiString({u"ab", u"c"}), NdisParameterString, 0,
         NdisParameterMultiString, 0, std::u16string(u"ab\0c\0", 5)},
        {"multi-as-integer", vm::RegValue::MultiString({u"1"}), NdisParameterInteger,
         NDIS_STATUS_FAILURE, NdisParameterInteger, 0, u""},
    };
    for (const auto& c : cases) key->SetValue(c.name, c.value);
    NDIS_HANDLE config = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NDIS_STRING keyword{};
        std::u16string name = vm::Utf16(c.name);
        // The keyword borrows the characters of name, which therefore has to live until the read
        // is done. Lengths are in bytes: "dword" has 5 characters and gives 10.
        keyword.Buffer = name.data();
        keyword.Length = keyword.MaximumLength = static_cast<USHORT>(name.size() * 2);
        // Neither status in the table has this value, so a call that returned without writing the
        // status would be caught.
        NDIS_STATUS status = 0xDEAD;
        PNDIS_CONFIGURATION_PARAMETER p = nullptr;
        NdisReadConfiguration(&status, &p, config, &keyword, c.asked);
        ASSERT_EQ(status, c.status);
        if (status != NDIS_STATUS_SUCCESS) continue;
        EXPECT_EQ(p->ParameterType, c.type);
        if (c.type == NdisParameterInteger) {
            EXPECT_EQ(p->ParameterData.IntegerData, c.integer);
        } else {
            // The length is in bytes and is halved to count characters, so 18 bytes give the 9 of
            // "velor-lab". Comparing by length also covers the zeros inside the multi-string,
            // where a search for a terminator would stop after "ab".
            EXPECT_EQ(std::u16string(p->ParameterData.StringData.Buffer,
                                     p->ParameterData.StringData.Length / 2),
                      c.text);
        }
    }
    // A keyword without a value is reported as a failure; no default is made up for it.
    NDIS_STRING missing = NDIS_STRING_CONST("Missing");
    NDIS_STATUS status = 0;
    PNDIS_CONFIGURATION_PARAMETER p = nullptr;
    NdisReadConfiguration(&status, &p, config, &missing, NdisParameterInteger);
    EXPECT_EQ(status, NDIS_STATUS_FAILURE);
    NdisCloseConfiguration(config);
}

TEST_F(ServicesTest, AnsiConfigurationStringsComeBackAsBytes) {
    adapter->config.ansi_configuration_strings = true;
    key->SetValue("SSID", vm::RegValue::StringUtf8("lab"));
    NDIS_HANDLE config = Open();
    NDIS_STRING keyword = NDIS_STRING_CONST("SSID");
    NDIS_STATUS status = 0;
    PNDIS_CONFIGURATION_PARAMETER p = nullptr;
    NdisReadConfiguration(&status, &p, config, &keyword, NdisParameterString);
    ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
    // Three bytes for three characters, where UTF-16 text would take six. The buffer is typed for
    // wide characters, so the bytes are compared with memcmp.
    EXPECT_EQ(p->ParameterData.StringData.Length, 3u);
    EXPECT_EQ(std::memcmp(p->ParameterData.StringData.Buffer, "lab", 3), 0);
    NdisCloseConfiguration(config);
}

TEST_F(ServicesTest, NetworkAddressIsParsedFromHexText) {
    // Dashes and colons are mixed, and so are small and capital digits, to show that the parser
    // accepts either and still arrives at six bytes.
    key->SetValue("NetworkAddress", vm::RegValue::StringUtf8("02-00-5e:10:20:3F"));
    NDIS_HANDLE config = Open();
    NDIS_STATUS status = 0;
    PVOID address = nullptr;
    UINT length = 0;
    NdisReadNetworkAddress(&status, &address, &length, config);
    ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
    ASSERT_EQ(length, 6u);
    const std::array<UCHAR, 6> expected{0x02, 0x00, 0x5E, 0x10, 0x20, 0x3F};
    // Compared before the configuration is closed, while the handle the address was read through
    // is still open.
    EXPECT_EQ(std::memcmp(address, expected.data(), 6), 0);
    NdisCloseConfiguration(config);
}

TEST_F(ServicesTest, ResourcesComeFromTheDeviceAndThePciSlot) {
    // NDIS_RESOURCE_LIST declares room for one descriptor, and a longer list runs on behind it.
    // The byte array gives the union the space for that.
    union {
        NDIS_RESOURCE_LIST list;
        UCHAR bytes[104];
    } buffer;
    UINT size = 104;
    NDIS_STATUS status = 0;
    NdisMQueryAdapterResources(&status, adapter->handle(), &buffer.list, &size);
    ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(buffer.list.Count, 2u);
    CM_PARTIAL_RESOURCE_DESCRIPTOR second;
    // A list of one descriptor ends where the second begins, so its size is the offset to read
    // from. The descriptor is copied out because it lies beyond the array the type declares.
    std::memcpy(&second, buffer.bytes + NdisResourceListSize(1), sizeof second);
    EXPECT_EQ(second.Type, CmResourceTypeInterrupt);
    EXPECT_EQ(second.u.Interrupt.Vector, kVector);

    size = 16;  // too small for two descriptors
    NdisMQueryAdapterResources(&status, adapter->handle(), &buffer.list, &size);
    EXPECT_EQ(status, NDIS_STATUS_RESOURCES);
    // On a buffer that is too small the size is overwritten with the one needed, so a caller can
    // allocate that much and ask again.
    EXPECT_EQ(size, NdisResourceListSize(2));

    // The switch is read at the time of the call, so it works on an adapter that already exists.
    // It also makes the assignment through the PCI slot fail.
    adapter->config.resources_queryable = false;
    NdisMQueryAdapterResources(&status, adapter->handle(), &buffer.list, &size);
    EXPECT_EQ(status, NDIS_STATUS_FAILURE);
    PNDIS_RESOURCE_LIST assigned = nullptr;
    EXPECT_EQ(NdisMPciAssignResources(adapter->handle(), 8, &assigned), NDIS_STATUS_FAILURE);

    struct Config : vm::PciConfigSpace {
        // Each byte reads as its own offset, so window[0x3C] == 0x3C shows that offsets arrive
        // unshifted. Reading stops at 256, and the count returned is the number of bytes really
        // filled.
        std::uint32_t Read(std::uint32_t offset, std::span<std::uint8_t> out) override {
            std::uint32_t n = 0;
            for (; n < out.size() && offset + n < 256; ++n)
                out[n] = static_cast<std::uint8_t>(offset + n);
            return n;
        }
        std::uint32_t Write(std::uint32_t, std::span<const std::uint8_t>) override { return 0; }
    } space;
    machine.bus().AttachPciSlot(3, &space);
    UCHAR window[256];
    EXPECT_EQ(NdisReadPciSlotInformation(adapter->handle(), 3, 0, window, 256), 256u);
    EXPECT_EQ(window[0x3C], 0x3C);
    // Nothing is attached to slot 4; a read there reports 0 bytes and not an error status, so the
    // count is what a caller has to check.
    EXPECT_EQ(NdisReadPciSlotInformation(adapter->handle(), 4, 0, window, 256), 0u);
}

TEST_F(ServicesTest, MappedRegistersReachTheDeviceAtTheirPhysicalOffsets) {
    host.ExpectFault(vm::FaultKind::kHandle);
    testdev::Device memory_device(machine.bus(), 0, 11);
    // The device is moved from its port range to memory, so the register calls below can only
    // reach it through the mapping.
    machine.bus().DetachPorts(0);
    machine.bus().AttachMemory(0xF000'0000, 128, &memory_device);
    PVOID base = nullptr;
    ASSERT_EQ(NdisMMapIoSpace(&base, adapter->handle(), PHYSICAL_ADDRESS{0xF000'0000}, 128),
              NDIS_STATUS_SUCCESS);
    auto* regs = static_cast<UCHAR*>(base);
    NdisWriteRegisterUshort(regs + testdev::kScratch, 0xBEEF);
    USHORT v = 0;
    NdisReadRegisterUshort(regs + testdev::kScratch, &v);
    EXPECT_EQ(v, 0xBEEF);
    EXPECT_EQ(host.FaultCount(), 0u);
    // Offset 127 is the last of the 128 mapped bytes and a 16-bit read needs 128 as well. The
    // whole read gives all ones, with one fault recorded.
    NdisReadRegisterUshort(regs + 127, &v);  // straddles the end of the mapping
    EXPECT_EQ(v, 0xFFFF);
    EXPECT_EQ(host.FaultCount(), 1u);
    NdisMUnmapIoSpace(adapter->handle(), base, 128);
    adapter->config.fail_map_io_space = true;
    EXPECT_NE(NdisMMapIoSpace(&base, adapter->handle(), PHYSICAL_ADDRESS{0xF000'0000}, 128),
              NDIS_STATUS_SUCCESS);
}

TEST_F(ServicesTest, OverlappingPortRangesAreRefused) {
    PVOID offset = nullptr;
    ASSERT_EQ(NdisMRegisterIoPortRange(&offset, adapter->handle(), 0x300, 64), NDIS_STATUS_SUCCESS);
    // The returned "pointer" is the port number itself, so adding a register offset to it gives a
    // port.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(offset), 0x300u);
    ndis::Adapter* other = host.CreateAdapter(Config());
    // The first range covers 0x300 to 0x33F and the second 0x320 to 0x35F, so they share 0x320 to
    // 0x33F. The owner is a different adapter, which shows that the check spans the host. The same
    // request succeeds once the first range is given back.
    EXPECT_EQ(NdisMRegisterIoPortRange(&offset, other->handle(), 0x320, 64),
              NDIS_STATUS_RESOURCE_CONFLICT);
    NdisMDeregisterIoPortRange(adapter->handle(), 0x300, 64, offset);
    EXPECT_EQ(NdisMRegisterIoPortRange(&offset, other->handle(), 0x320, 64), NDIS_STATUS_SUCCESS);
}

TEST_F(ServicesTest, TimersFireOnVirtualTimeAndCancelReportsWhetherQueued) {
    // Static, because the timer callback captures nothing and could not reach a local. It is set
    // to 0 separately, since a static is initialized only once per process.
    static int fired;
    fired = 0;
    NDIS_MINIPORT_TIMER timer;
    NdisMInitializeTimer(
        &timer, adapter->handle(), [](PVOID, PVOID, PVOID, PVOID) { ++fired; }, nullptr);
    NdisMSetTimer(&timer, 10);
    machine.RunFor(9 * vm::kMillisecond);
    EXPECT_EQ(fired, 0);
    machine.RunFor(vm::kMillisecond);
    EXPECT_EQ(fired, 1);
    // Starts as true so that the false expected below must come from the call: the one-shot timer
    // has already run and nothing is queued.
    BOOLEAN cancelled = TRUE;
    NdisMCancelTimer(&timer, &cancelled);
    EXPECT_FALSE(cancelled);
    NdisMSetPeriodicTimer(&timer, 100);
    machine.RunFor(350 * vm::kMillisecond);
    // Runs at 100, 200 and 300 ms add three to the earlier one. The next is queued for 400 ms,
    // which is why the cancel at 350 ms reports true.
    EXPECT_EQ(fired, 4);
    NdisMCancelTimer(&timer, &cancelled);
    EXPECT_TRUE(cancelled);
    machine.RunFor(vm::kSecond);
    EXPECT_EQ(fired, 4);
}

TEST_F(ServicesTest, LockAndMemoryMisuseIsRecordedNotCrashed) {
    host.ExpectFault(vm::FaultKind::kSpinLock);
    host.ExpectFault(vm::FaultKind::kMemory);
    NDIS_SPIN_LOCK lock;
    NdisAllocateSpinLock(&lock);
    NdisAcquireSpinLock(&lock);
    EXPECT_EQ(KeGetCurrentIrql(), vm::kDispatchLevel);
    NdisReleaseSpinLock(&lock);
    EXPECT_EQ(KeGetCurrentIrql(), vm::kPassiveLevel);
    EXPECT_EQ(host.FaultCount(), 0u);
    NdisAcquireSpinLock(&lock);
    // The second acquire returns with a fault on record instead of hanging, so the test can go on
    // and look at the state left behind.
    KfAcquireSpinLock(&lock.SpinLock);  // same processor, same lock: a deadlock on real hardware
    EXPECT_EQ(host.FaultCount(), 1u);
    NdisReleaseSpinLock(&lock);
    NdisReleaseSpinLock(&lock);  // released again, by whoever did not take it
    // Zeroed but never passed to NdisAllocateSpinLock. Its acquire and release and the surplus
    // release before it raise the count from 1 to 3, and the level still ends at passive.
    NDIS_SPIN_LOCK never_set_up{};
    NdisAcquireSpinLock(&never_set_up);
    NdisReleaseSpinLock(&never_set_up);
    EXPECT_EQ(host.FaultCount(), 3u);
    EXPECT_EQ(KeGetCurrentIrql(), vm::kPassiveLevel);
    // The fault count starts again from 0 here, so the memory checks below count their own faults
    // only.
    host.ClearRecords();

    PVOID block = nullptr;
    ASSERT_EQ(NdisAllocateMemory(&block, 32, 0, HighestAcceptableMax), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(static_cast<UCHAR*>(block)[0], 0xA5);  // never zero by accident
    EXPECT_EQ(host.OutstandingBytes(), 32u);
    // The block is 32 bytes long, so 16 is the wrong length. The block is released all the same,
    // which makes the correct call after it a second free.
    NdisFreeMemory(block, 16, 0);
    NdisFreeMemory(block, 32, 0);
    EXPECT_EQ(host.FaultCount(), 2u);  // wrong length, then a double free
    EXPECT_EQ(host.OutstandingAllocations(), 0u);
}

TEST_F(ServicesTest, FilesOpenMapAndCloseByCaseInsensitiveName) {
    machine.files().Put("metafile.hex", {'S', '0'});
    NDIS_STRING name = NDIS_STRING_CONST("METAFILE.HEX");
    NDIS_STATUS status = 0;
    NDIS_HANDLE file = nullptr;
    UINT length = 0;
    NdisOpenFile(&status, &file, &length, &name, HighestAcceptableMax);
    ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(length, 2u);
    PVOID mapped = nullptr;
    NdisMapFile(&status, &mapped, file);
    ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(static_cast<char*>(mapped)[1], '0');
    // A file can be mapped once at a time; the second request is refused while the first mapping
    // stands. It is unmapped before the file is closed.
    NdisMapFile(&status, &mapped, file);
    EXPECT_EQ(status, NDIS_STATUS_ALREADY_MAPPED);
    NdisUnmapFile(file);
    NdisCloseFile(file);
    EXPECT_EQ(host.OpenFileCount(), 0u);
    NDIS_STRING other = NDIS_STRING_CONST("missing.hex");
    NdisOpenFile(&status, &file, &length, &other, HighestAcceptableMax);
    EXPECT_EQ(status, NDIS_STATUS_FILE_NOT_FOUND);
}

TEST_F(ServicesTest, WaitEventRunsTheMachineUntilSignalledOrTimedOut) {
    // Static so that the scheduled lambda, which captures nothing, can signal it.
    static NDIS_EVENT event;
    NdisInitializeEvent(&event);
    machine.scheduler().After(3 * vm::kMillisecond, vm::EventKind::Dispatch,
                              [] { NdisSetEvent(&event); });
    // The wait runs the machine itself, which is how the event scheduled for 3 ms gets to run at
    // all. It returns at the signal and does not use up its 100 ms.
    EXPECT_TRUE(NdisWaitEvent(&event, 100));
    EXPECT_EQ(machine.Now(), 3 * vm::kMillisecond);
    // The event stays signalled after a wait. Without the reset the next wait would return at once
    // and not time out.
    NdisResetEvent(&event);
    EXPECT_FALSE(NdisWaitEvent(&event, 50));
    // 3 ms up to the signal plus the full 50 ms of the wait that timed out.
    EXPECT_EQ(machine.Now(), 53 * vm::kMillisecond);
}

}  // namespace
