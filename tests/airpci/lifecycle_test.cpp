// airpci's lifecycle: registration, every resource discovery path, each failure of Initialize with
// its log entry and its undoing, halt, reset, the hang check, a lost card and the periodic timer.
#include <algorithm>

#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"
#include "core/bus_operations.h"
#include "tests/fixtures/airpci_bench.h"

namespace bench {
namespace {

using ndis::RecordKind;
using Log = std::vector<std::pair<ULONG, std::vector<ULONG>>>;

TEST_F(AirpciTest, RefusedRegistrationLogsAndFails) {
    vm::Machine m;
    ndis::FrameworkHost h(m);
    h.RefuseNextRegistration(NDIS_STATUS_BAD_CHARACTERISTICS);
    EXPECT_EQ(h.LoadDriver("airpci", airpci::DriverEntry), NDIS_STATUS_FAILURE);
    const auto log = h.RecordsOf(RecordKind::ErrorLog);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, NDIS_ERROR_CODE_DRIVER_FAILURE);
    EXPECT_EQ(log[0].values, (std::vector<ULONG>{7, 0x1700}));
    EXPECT_EQ(h.CountOf(RecordKind::WrapperTerminated), 1u);
}

TEST_F(AirpciTest, PcCardStartsOnPortIoAndHaltsClean) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    airpci::BusContext* bus = Bus(a);
    EXPECT_EQ(bus->bus_type, 8);
    EXPECT_EQ(bus->register_base.QuadPart, 0x300);
    EXPECT_EQ(bus->interrupt_vector, 10u);
    ASSERT_EQ(a->port_ranges.size(), 1u);
    EXPECT_EQ(a->port_ranges[0].count, 64u);
    EXPECT_EQ(bus->free_transmit.count, 4u);  // NumAllocTxBufs default
    EXPECT_EQ(bus->receive_pool.count, 3u);   // NumAllocRxBufs default
    EXPECT_EQ(bus->interrupt_mask, 0x1089);
    EXPECT_EQ(card.registers().ReadRegister(sim::adapter::reg::kIntEn), 0x1089);
    EXPECT_EQ(airpci::g_driver.adapter_count, 1u);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
    EXPECT_EQ(airpci::g_driver.adapter_count, 0u);
    EXPECT_EQ(card.Unexpected().Total(), 0u) << card.Unexpected().last;
}

struct DiscoveryCase {
    const char* name;
    bool queryable;
    bool assign;
    bool empty_slot = false;  // the configuration space is unreadable: the parameters take over
};

TEST_F(AirpciTest, PciFindsItsMemoryWindowOnEveryDiscoveryPath) {
    for (const DiscoveryCase c :
         {DiscoveryCase{"framework", true, false}, DiscoveryCase{"assign", false, true},
          DiscoveryCase{"configuration space", false, false},
          DiscoveryCase{"parameters", false, false, true}}) {
        SCOPED_TRACE(c.name);
        auto& card = AddCard(BusType::kPci, 0xFEB00000 + 0x1000 * cards.size(), 11);
        const std::string name = std::string("pci-") + c.name;
        ndis::Adapter* a = CreateAdapter(card, name);
        a->config.resources_queryable = c.queryable;
        a->config.pci_assign_works = c.assign;
        if (c.empty_slot) {
            SetParameter(name, "SlotNumber", 30);
            SetParameter(name, "IoBaseAddress",
                         static_cast<std::uint32_t>(card.options().memory_base));
            SetParameter(name, "InterruptNumber", 11);
        }
        ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
        airpci::BusContext* bus = Bus(a);
        EXPECT_EQ(static_cast<std::uint64_t>(bus->register_base.QuadPart),
                  card.options().memory_base);
        EXPECT_EQ(bus->register_length, 128u);
        EXPECT_EQ(bus->interrupt_vector, 11u);
        ASSERT_EQ(a->mappings.size(), 1u);
        EXPECT_EQ(card.registers().ReadRegister(sim::adapter::reg::kIntEn), 0x1089);
        host.Halt(a);
        EXPECT_TRUE(NothingHeld(a));
    }
}

TEST_F(AirpciTest, AShortPciMemoryDescriptorIsLoggedAndTheParametersTakeOver) {
    auto& card = AddCard(BusType::kPci, 0xFEB00000, 11);
    ndis::Adapter* a = CreateAdapter(card);
    for (auto& d : a->config.resources.list) {
        if (d.type == vm::ResourceDescriptor::kMemory) d.length = 64;
    }
    SetParameter("airpci#1", "IoBaseAddress", 0xFEB00000);
    SetParameter("airpci#1", "InterruptNumber", 11);
    ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ErrorLog(), (Log{{NDIS_ERROR_CODE_INVALID_VALUE_FROM_ADAPTER, {64, 6, 128}}}));
    EXPECT_EQ(Bus(a)->register_length, 128u);
    EXPECT_EQ(Bus(a)->register_base.QuadPart, 0xFEB00000);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

TEST_F(AirpciTest, PcCardWithoutFrameworkResourcesUsesItsParametersAndMapsAttributeMemory) {
    auto& card = AddCard(BusType::kPcCard, 0x240, 5);
    ndis::Adapter* a = CreateAdapter(card);
    a->config.resources_queryable = false;
    SetParameter("airpci#1", "InterruptNumber", 5);
    SetParameter("airpci#1", "IoBaseAddress", 0x240);
    ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
    airpci::BusContext* bus = Bus(a);
    EXPECT_EQ(bus->register_base.QuadPart, 0x240);
    EXPECT_EQ(bus->register_length, 64u);
    EXPECT_EQ(bus->interrupt_vector, 5u);
    EXPECT_EQ(bus->attribute_memory_address.QuadPart, 0xD4000);
    EXPECT_NE(bus->attribute_memory, nullptr);
    EXPECT_EQ(a->mappings.size(), 1u);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

// A window too small to reach the configuration registers is no path to them: such a chip must not
// be put to sleep, for nothing could wake it.
TEST_F(AirpciTest, AnAttributeWindowShortOfTheConfigurationRegistersNeverEnablesSleep) {
    for (const ULONG size : {0x100u, 0x3E2u, 0x3E3u}) {
        SCOPED_TRACE(size);
        auto& card = AddCard(BusType::kPcCard, 0x240 + 0x40 * cards.size(), 5);
        const std::string name = "window-" + std::to_string(size);
        ndis::Adapter* a = CreateAdapter(card, name);
        a->config.resources_queryable = false;
        SetParameter(name, "InterruptNumber", 5);
        SetParameter(name, "IoBaseAddress",
                     static_cast<std::uint32_t>(0x240 + 0x40 * (cards.size() - 1)));
        SetParameter(name, "PCCARDAttributeMemorySize", size);
        ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
        core::AdapterContext* c = Context(a);
        const bool reaches = size > 0x3E2;
        EXPECT_EQ((c->chip_state & core::kChipSleepCapable) != 0, reaches);
        host.AtDispatch([&] { airpci::ArmSleepTimer(c, 5); });
        machine.RunFor(100 * vm::kMillisecond);
        EXPECT_EQ(card.chip().Asleep(), reaches);
        // Whatever the window, commands reach the chip: a sleeping one is woken first.
        host.AtDispatch([&] {
            EXPECT_EQ(airpci::IssueCommandParam(c, 0x0011, 0xF100, 200, nullptr),
                      NDIS_STATUS_SUCCESS);
        });
        host.Halt(a);
        EXPECT_TRUE(NothingHeld(a));
    }
}

struct FailureCase {
    const char* name;
    std::function<void(AirpciTest&, sim::adapter::Adapter&, ndis::Adapter*)> arrange;
    NDIS_STATUS status;
    Log log;
};

class AirpciFailures : public AirpciTest {
  public:
    using AirpciTest::SetParameter;
    ndis::FrameworkHost& Host() { return host; }
};

TEST_F(AirpciFailures, EveryFailingStepLogsItsEntryReturnsItsStatusAndUndoesEverything) {
    const FailureCase cases[] = {
        {"context allocation",
         [](AirpciTest&, sim::adapter::Adapter&, ndis::Adapter*) {
         },  // arranged below through the host
         NDIS_STATUS_RESOURCES,
         {{NDIS_ERROR_CODE_OUT_OF_RESOURCES, {6, 0x300}}}},
        {"parameters unreadable",
         [](AirpciTest&, sim::adapter::Adapter&, ndis::Adapter* a) {
             a->config.fail_open_configuration = true;
         },
         NDIS_STATUS_FAILURE,
         {{NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION, {NDIS_STATUS_FAILURE, 0x4D524150, 416}},
          {NDIS_ERROR_CODE_MISSING_CONFIGURATION_PARAMETER, {0}}}},
        {"unsupported bus type",
         [](AirpciTest& t, sim::adapter::Adapter&, ndis::Adapter* a) {
             static_cast<AirpciFailures&>(t).SetParameter(a->name(), "BusType", 3);
             a->config.resources_queryable = false;
         },
         NDIS_STATUS_ADAPTER_NOT_FOUND,
         {{NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION, {6, 0x1900}},
          {NDIS_ERROR_CODE_ADAPTER_NOT_FOUND, {}}}},
        {"port range of 63 bytes",
         [](AirpciTest&, sim::adapter::Adapter&, ndis::Adapter* a) {
             a->config.resources.list[0].length = 63;
         },
         NDIS_STATUS_ADAPTER_NOT_FOUND,
         {{NDIS_ERROR_CODE_RECEIVE_SPACE_SMALL, {63, 6, 0x1800}},
          {NDIS_ERROR_CODE_ADAPTER_NOT_FOUND, {}}}},
        {"port range cannot be registered",
         [](AirpciTest&, sim::adapter::Adapter&, ndis::Adapter* a) {
             a->config.fail_register_ports = true;
         },
         NDIS_STATUS_OPEN_FAILED,
         {{NDIS_ERROR_CODE_BAD_IO_BASE_ADDRESS, {}}}},
        {"interrupt cannot be registered",
         [](AirpciTest&, sim::adapter::Adapter&, ndis::Adapter* a) {
             a->config.fail_register_interrupt = true;
         },
         NDIS_STATUS_OPEN_FAILED,
         {{NDIS_ERROR_CODE_INTERRUPT_CONNECT, {}}}},
        {"no firmware to be found",
         [](AirpciTest&, sim::adapter::Adapter& card, ndis::Adapter*) {
             card.StickCommandBusy();  // no record read is ever answered
         },
         NDIS_STATUS_ADAPTER_NOT_FOUND,
         {}},
        {"the MAC does not initialise",
         [](AirpciTest&, sim::adapter::Adapter& card, ndis::Adapter*) {
             // The firmware load only reads; the bring-up's first command fails.
             card.FailCommand(sim::adapter::cmd::kInitialise);
         },
         NDIS_STATUS_ADAPTER_NOT_FOUND,
         {{NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 0x10, 1}}}},
        {"the MAC's identity cannot be read",
         [](AirpciTest&, sim::adapter::Adapter& card, ndis::Adapter*) {
             card.chip().faults().record_wrong_id[0xFD03] = 0xFD04;
         },
         NDIS_STATUS_ADAPTER_NOT_FOUND,
         {{NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 1, 2}}}},
        {"a transmit buffer the chip took the command for never comes",
         [](AirpciTest&, sim::adapter::Adapter& card, ndis::Adapter*) {
             card.DropAllocationEvents();
         },
         NDIS_STATUS_ADAPTER_NOT_FOUND,
         {{NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 0x10, 1}}}},
    };
    // A PCI chip can sleep: a failure once the MAC runs (its identity unreadable) has the stop's
    // sleep timer queued when the context goes.
    for (const BusType bus : {BusType::kPcCard, BusType::kPci})
        for (const auto& c : cases) {
            const bool port_case = std::string(c.name).starts_with("port range");
            if (bus == BusType::kPci && port_case) continue;
            SCOPED_TRACE(std::string(c.name) + (bus == BusType::kPci ? " (PCI)" : " (PC Card)"));
            host.ClearRecords();
            auto& card = bus == BusType::kPci
                             ? AddCard(BusType::kPci, 0xFEB00000 + 0x1000 * cards.size(), 11)
                             : AddCard(BusType::kPcCard, 0x300 + 0x40 * cards.size());
            ndis::Adapter* a =
                CreateAdapter(card, std::string("fail-") + std::to_string(cards.size()));
            c.arrange(*this, card, a);
            if (std::string(c.name) == "context allocation") {
                host.SetAllocationFailure([](UINT length, std::uint64_t) {
                    return length == sizeof(core::AdapterContext);
                });
            }
            EXPECT_EQ(host.Initialize(a), c.status);
            host.SetAllocationFailure(nullptr);
            EXPECT_EQ(ErrorLog(), c.log);
            EXPECT_TRUE(NothingHeld(a)) << host.OutstandingAllocations();
            machine.RunFor(100 * vm::kMillisecond);  // nothing of the adapter may still fire
            EXPECT_EQ(host.FaultCount(), 0u);
        }
}

TEST_F(AirpciTest, AMediumArrayWithout8023AllocatesNothing) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = CreateAdapter(card);
    a->config.media = {NdisMedium802_5};
    const auto before = host.AllocationCount();
    EXPECT_EQ(host.Initialize(a), NDIS_STATUS_UNSUPPORTED_MEDIA);
    EXPECT_EQ(host.AllocationCount(), before);
}

class EachLateAllocationFailure : public AirpciTest,
                                  public ::testing::WithParamInterface<sim::adapter::BusType> {};

TEST_P(EachLateAllocationFailure, IsUndone) {
    // Fail each allocation of the start in turn: whatever fails, nothing stays held, also the
    // firmware images a start that downloads firmware keeps for later reloads.
    auto& card = GetParam() == BusType::kPci ? AddCard(BusType::kPci, 0xFEB00000, 11)
                                             : AddCard(BusType::kPcCard);
    for (const std::uint32_t load_firmware : {0u, 1u}) {
        const std::string prefix = "load" + std::to_string(load_firmware) + "-";
        std::uint64_t total = 0;
        {
            ndis::Adapter* probe = CreateAdapter(card, prefix + "probe");
            SetParameter(prefix + "probe", "LoadFirmware", load_firmware);
            const auto before = host.AllocationCount();
            ASSERT_EQ(host.Initialize(probe), NDIS_STATUS_SUCCESS);
            total = host.AllocationCount() - before;
            host.Halt(probe);
        }
        for (std::uint64_t n = 0; n < total; ++n) {
            SCOPED_TRACE(prefix + std::to_string(n));
            const std::string name = prefix + "late-" + std::to_string(n);
            ndis::Adapter* a = CreateAdapter(card, name);
            SetParameter(name, "LoadFirmware", load_firmware);
            const auto first = host.AllocationCount();
            host.SetAllocationFailure(
                [first, n](UINT, std::uint64_t index) { return index == first + n; });
            // A download that cannot allocate falls back to the firmware the card runs.
            if (host.Initialize(a) == NDIS_STATUS_SUCCESS) {
                EXPECT_EQ(load_firmware, 1u);
                host.Halt(a);
            }
            host.SetAllocationFailure(nullptr);
            machine.RunFor(100 * vm::kMillisecond);
            EXPECT_TRUE(NothingHeld(a));
        }
    }
}

// The PCI chip can sleep under host control; the PC Card without attribute memory cannot.
INSTANTIATE_TEST_SUITE_P(Buses, EachLateAllocationFailure,
                         ::testing::Values(sim::adapter::BusType::kPcCard,
                                           sim::adapter::BusType::kPci),
                         [](const auto& bus_info) {
                             return bus_info.param == sim::adapter::BusType::kPci ? "Pci"
                                                                                  : "PcCard";
                         });

TEST_F(AirpciTest, ResetWithRadioOffCompletesAtOnce) {
    auto& card = AddCard(BusType::kPcCard);
    SetParameter("airpci#1", "EnableRadio", 0);
    ndis::Adapter* a = Start(card);
    const auto initialised = card.chip().CommandsWritten(sim::adapter::cmd::kInitialise);
    EXPECT_EQ(host.Reset(a), NDIS_STATUS_SUCCESS);
    // The bring-up runs again: it initialises the MAC and, with the radio off, stops it.
    EXPECT_EQ(card.chip().CommandsWritten(sim::adapter::cmd::kInitialise), initialised + 2);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

TEST_F(AirpciTest, ResetWithRadioOnPendsUntilTheFourthTick) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    machine.RunFor(vm::kSecond / 2);  // half way between ticks
    const auto initialised = card.chip().CommandsWritten(sim::adapter::cmd::kInitialise);
    Context(a)->SubStep = 7;
    EXPECT_EQ(host.Reset(a), NDIS_STATUS_PENDING);
    // The MAC is stopped, then started again by the bring-up, which ends with no step marked.
    EXPECT_EQ(card.chip().CommandsWritten(sim::adapter::cmd::kInitialise), initialised + 2);
    EXPECT_EQ(Context(a)->StepMarker, 0u);
    EXPECT_EQ(Context(a)->SubStep, 0u);
    machine.RunFor(3 * vm::kSecond);
    EXPECT_EQ(host.CountOf(RecordKind::ResetComplete), 0u);
    machine.RunFor(vm::kSecond);
    const auto done = host.RecordsOf(RecordKind::ResetComplete);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(done[0].values, std::vector<ULONG>{TRUE});
    host.Halt(a);
}

// A reset of a connected adapter completes what waits to be sent and reports the disconnect, once:
// a second reset finds it reported.
TEST_F(AirpciTest, AResetCompletesQueuedSendsAndReportsTheDisconnectOnce) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    core::AdapterContext* c = Context(a);
    machine.RunFor(vm::kSecond);
    c->media_disconnected = 0;  // joined
    c->access_gate = 0;
    host.ClearRecords();
    std::vector<airpci::TxNode*> held;
    while (airpci::TxNode* n = airpci::TakeTxBuffer(Bus(a))) held.push_back(n);
    ndis::SendTicket* queued = host.Send(a, {std::vector<std::uint8_t>(60, 0x22)});
    ASSERT_FALSE(queued->completed);
    for (airpci::TxNode* n : held) airpci::ReturnTxBuffer(Bus(a), n);
    EXPECT_EQ(host.Reset(a), NDIS_STATUS_PENDING);
    EXPECT_TRUE(queued->completed);
    EXPECT_EQ(c->media_disconnected, 1u);
    machine.RunFor(5 * vm::kSecond);
    EXPECT_EQ(host.Reset(a), NDIS_STATUS_PENDING);
    machine.RunFor(5 * vm::kSecond);
    EXPECT_EQ(host.CountOf(RecordKind::ResetComplete), 2u);
    const auto indications = host.RecordsOf(RecordKind::StatusIndication);
    ASSERT_EQ(indications.size(), 1u);
    EXPECT_EQ(indications[0].status, NDIS_STATUS_MEDIA_DISCONNECT);
    EXPECT_EQ(host.CountOf(RecordKind::StatusComplete), 1u);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

TEST_F(AirpciTest, AResetWhoseBringUpFailsLogsAHardwareFailure) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    card.FailCommand(sim::adapter::cmd::kEnablePort);
    EXPECT_EQ(host.Reset(a), NDIS_STATUS_FAILURE);
    // The bring-up logs where it stopped, the reset that it failed.
    EXPECT_EQ(ErrorLog(), (Log{{NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 8}},
                               {NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 1, 3}},
                               {NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 2}}}));
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

TEST_F(AirpciTest, AResetWhoseTransmitBuffersNeverComeFailsAndLogsIt) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    card.DropAllocationEvents();
    EXPECT_EQ(host.Reset(a), NDIS_STATUS_DEVICE_FAILED);
    EXPECT_EQ(ErrorLog(), (Log{{NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 0x10, 1}},
                               {NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 2}}}));
    EXPECT_EQ(Bus(a)->free_transmit.count, 0u);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

TEST_F(AirpciTest, AHungAdapterIsResetByTheFrameworksHangCheck) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    Context(a)->hang_flag = 1;
    machine.RunFor(2 * vm::kSecond + vm::kMillisecond);
    EXPECT_EQ(host.CountOf(RecordKind::HangDetected), 1u);
    EXPECT_EQ(Context(a)->hang_flag, 0);
    machine.RunFor(5 * vm::kSecond);
    EXPECT_EQ(host.CountOf(RecordKind::ResetComplete), 1u);
    host.Halt(a);
}

// A fatal event closes the card until the hang check's reset, and the adapter runs on after it.
// One the chip raises as the reset begins is acknowledged by the reset's MAC start, so the next
// event finds nothing fatal and no second reset comes.
TEST_F(AirpciTest, AFatalEventIsResetOnceAndTheAdapterRunsOn) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    core::AdapterContext* c = Context(a);
    // Fatal bits raise no interrupt: an information event brings the dispatch that finds them.
    auto inquire = [&] {
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        host.AtDispatch(
            [&] { status = airpci::IssueCommandParam(c, 0x0011, 0xF100, 200, nullptr); });
        machine.RunFor(vm::kMillisecond);
        return status;
    };
    card.RaiseFatal(0x0100);
    inquire();
    EXPECT_EQ(c->hang_flag, 1);
    machine.RunFor(6 * vm::kSecond);
    ASSERT_EQ(host.CountOf(RecordKind::ResetComplete), 1u);
    EXPECT_EQ(inquire(), NDIS_STATUS_SUCCESS);
    card.RaiseFatal(0x0100);
    host.Reset(a);
    EXPECT_EQ(inquire(), NDIS_STATUS_SUCCESS);
    machine.RunFor(6 * vm::kSecond);
    EXPECT_EQ(host.CountOf(RecordKind::HangDetected), 1u);
    EXPECT_EQ(c->hang_flag, 0);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

TEST_F(AirpciTest, APulledCardIsMarkedLostAndEveryPathCloses) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    card.Pull();
    // Any event: the line rises, the service routine reads 0xFFFF.
    machine.bus().Line(10).Set(true);
    machine.RunFor(vm::kMillisecond);
    core::AdapterContext* c = Context(a);
    EXPECT_EQ(Bus(a)->chip_lost, 1);
    EXPECT_EQ(c->access_gate, core::kGateAll);
    core::CommandBlock block{{0x0000, 0, 0, 0}};
    const vm::Nanoseconds before = machine.Now();
    EXPECT_EQ(core::Chip(c).IssueCommand(c, block, 1000, TRUE), NDIS_STATUS_FAILURE);
    EXPECT_EQ(machine.Now(), before);  // refused at the gate, no waiting
    USHORT size = 0;
    UCHAR buffer[64];
    EXPECT_EQ(core::Chip(c).ReadConfigRecord(c, 0xFD0B, std::span<UCHAR>(buffer), &size, TRUE),
              NDIS_STATUS_FAILURE);
    EXPECT_TRUE(core::Chip(c).IsChipUnavailable(c));
    // The next reset's chip operations fail: a hardware failure is logged.
    EXPECT_NE(host.Reset(a), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ErrorLog().back().first, NDIS_ERROR_CODE_HARDWARE_FAILURE);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

// The card's port window, with one register (the command register unless set) reading all ones
// once when armed: what a host sees of a bus glitch while the card stays in its slot. It records
// what is written to the interrupt enable register.
class GlitchOnce : public vm::RegisterWindow {
  public:
    explicit GlitchOnce(vm::RegisterWindow& inner) : inner_(inner) {}
    std::uint16_t Read16(std::uint32_t offset) override {
        if (offset == glitched && armed) {
            armed = false;
            return 0xFFFF;
        }
        return inner_.Read16(offset);
    }
    void Write16(std::uint32_t offset, std::uint16_t value) override {
        if (offset == airpci::kRegInterruptEnable) interrupt_enables.push_back(value);
        written.push_back(offset);
        inner_.Write16(offset, value);
    }
    // True when 0 went to the interrupt enable register before any command was written.
    bool MaskedBeforeTheFirstCommand() const {
        const auto command = std::find(written.begin(), written.end(), airpci::kRegCommand);
        const auto mask = std::find(written.begin(), written.end(), airpci::kRegInterruptEnable);
        return command != written.end() && mask < command && interrupt_enables.front() == 0;
    }
    void Clear() {
        interrupt_enables.clear();
        written.clear();
    }
    bool armed = false;
    std::uint32_t glitched = airpci::kRegCommand;
    std::vector<std::uint16_t> interrupt_enables;  // values written, in order
    std::vector<std::uint32_t> written;            // registers written, in order

  private:
    vm::RegisterWindow& inner_;
};

TEST_F(AirpciTest, ACardStillInItsSlotRecoversFromOneAllOnesReadThroughTheHangCheck) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    core::AdapterContext* c = Context(a);
    GlitchOnce window(card.registers());
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &window);
    window.armed = true;
    host.AtDispatch([&] {
        EXPECT_EQ(airpci::IssueCommandParam(c, 0x0011, 0xF100, 200, nullptr), NDIS_STATUS_FAILURE);
    });
    EXPECT_EQ(c->access_gate, core::kGateAll);
    EXPECT_EQ(c->hang_flag, 1);
    machine.RunFor(6 * vm::kSecond);  // the hang check, the reset and its completion
    EXPECT_EQ(host.CountOf(RecordKind::HangDetected), 1u);
    EXPECT_EQ(host.CountOf(RecordKind::ResetComplete), 1u);
    EXPECT_TRUE(ErrorLog().empty());
    EXPECT_FALSE(core::Chip(c).IsChipUnavailable(c));
    host.AtDispatch([&] {
        EXPECT_EQ(airpci::IssueCommandParam(c, 0x0011, 0xF100, 200, nullptr), NDIS_STATUS_SUCCESS);
    });
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &card.registers());
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

// An event status of all ones in the service routine closes the card and masks its interrupts;
// the hang check's reset opens both again.
TEST_F(AirpciTest, AnAllOnesEventStatusMasksTheInterruptsUntilTheReset) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    GlitchOnce window(card.registers());
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &window);
    window.glitched = airpci::kRegEventStatus;
    window.armed = true;
    machine.bus().Line(10).Set(true);
    machine.RunFor(vm::kMillisecond);
    machine.bus().Line(10).Set(false);
    EXPECT_FALSE(window.armed);
    EXPECT_EQ(Bus(a)->chip_lost, 1);
    EXPECT_EQ(card.registers().ReadRegister(sim::adapter::reg::kIntEn), 0);
    machine.RunFor(6 * vm::kSecond);
    EXPECT_EQ(Bus(a)->chip_lost, 0);
    EXPECT_EQ(card.registers().ReadRegister(sim::adapter::reg::kIntEn), 0x1089);
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &card.registers());
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

TEST_F(AirpciTest, AGoneCardIsReportedDisconnectedResetOnceAndItsSendsFail) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    core::AdapterContext* c = Context(a);
    machine.RunFor(vm::kSecond);
    c->media_disconnected = 0;  // joined
    c->access_gate = 0;
    host.ClearRecords();
    // A send waiting for a free frame buffer when the card goes.
    std::vector<airpci::TxNode*> held;
    while (airpci::TxNode* n = airpci::TakeTxBuffer(Bus(a))) held.push_back(n);
    ndis::SendTicket* queued = host.Send(a, {std::vector<std::uint8_t>(60, 0x22)});
    EXPECT_FALSE(queued->completed);
    card.Pull(true);  // the line pulses as the card leaves; the service routine reads 0xFFFF
    machine.RunFor(vm::kMillisecond);
    EXPECT_EQ(c->hang_flag, 1);
    ndis::SendTicket* send = host.Send(a, {std::vector<std::uint8_t>(60, 0x11)});
    EXPECT_TRUE(send->completed);
    EXPECT_EQ(send->status, NDIS_STATUS_FAILURE);
    EXPECT_TRUE(queued->completed);
    EXPECT_EQ(queued->status, NDIS_STATUS_FAILURE);
    machine.RunFor(10 * vm::kSecond);
    EXPECT_EQ(host.CountOf(RecordKind::HangDetected), 1u);  // the failed reset is not retried
    const auto indications = host.RecordsOf(RecordKind::StatusIndication);
    ASSERT_FALSE(indications.empty());
    EXPECT_EQ(indications.front().status, NDIS_STATUS_MEDIA_DISCONNECT);
    // The bring-up finds no MAC to start; the reset reports that it failed.
    EXPECT_EQ(ErrorLog(), (Log{{NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 0x10, 1}},
                               {NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 2}}}));
    EXPECT_TRUE(core::Chip(c).IsChipUnavailable(c));
    for (airpci::TxNode* n : held) airpci::ReturnTxBuffer(Bus(a), n);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

TEST_F(AirpciTest, ACardPulledDuringInitializeIsNotStarted) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = CreateAdapter(card);
    // The card goes at the bring-up's first record write: the sequence, having set its link state,
    // ends at its last step with a failure, as it does for a chip that refuses a record.
    card.chip().OnCommandWritten([&](std::uint16_t code) {
        if (code == sim::adapter::cmd::kAccessWrite) card.Pull();
    });
    EXPECT_EQ(host.Initialize(a), NDIS_STATUS_ADAPTER_NOT_FOUND);
    EXPECT_TRUE(NothingHeld(a));
}

// The start leaves no MIC failure remembered and gives each of the five key slots its own receive
// state, whatever the context's memory held.
TEST_F(AirpciTest, TheStartResetsTheMicFailureStateAndPointsEachKeySlotAtItsReceiveState) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    core::AdapterContext* c = Context(a);
    EXPECT_EQ(c->crypto.mic_failure_state, core::kMicIdle);
    for (ULONG n = 0; n < core::kKeySlotCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(c->crypto.key_slots[n].receive_state, &c->crypto.receive_states[n]);
    }
    host.Halt(a);
}

TEST_F(AirpciTest, PeriodicTimerReportsAndCountsDownInOrder) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    core::AdapterContext* c = Context(a);
    machine.RunFor(vm::kSecond);
    auto indications = host.RecordsOf(RecordKind::StatusIndication);
    ASSERT_EQ(indications.size(), 1u);  // the first tick reports the disconnected medium
    EXPECT_EQ(indications[0].status, NDIS_STATUS_MEDIA_DISCONNECT);

    c->connect_countdown = 1;
    machine.RunFor(vm::kSecond);  // 1 -> 0
    EXPECT_EQ(host.CountOf(RecordKind::StatusIndication), 1u);
    machine.RunFor(vm::kSecond);  // 0 -> connect
    EXPECT_EQ(host.RecordsOf(RecordKind::StatusIndication).back().status,
              NDIS_STATUS_MEDIA_CONNECT);
    EXPECT_EQ(c->media_disconnected, 0u);

    c->link_loss_countdown = 10;  // the eleventh tick reports the loss
    machine.RunFor(10 * vm::kSecond);
    EXPECT_EQ(c->media_disconnected, 0u);
    machine.RunFor(vm::kSecond);
    EXPECT_EQ(host.RecordsOf(RecordKind::StatusIndication).back().status,
              NDIS_STATUS_MEDIA_DISCONNECT);
    EXPECT_EQ(c->link_loss_countdown, -1);

    // Overdue scan results are given up on at the fourth tick, and what waited to be sent goes.
    c->media_disconnected = 0;
    c->access_gate = 0;
    std::vector<airpci::TxNode*> held;
    while (airpci::TxNode* n = airpci::TakeTxBuffer(Bus(a))) held.push_back(n);
    ndis::SendTicket* queued = host.Send(a, {std::vector<std::uint8_t>(60, 0x33)});
    for (airpci::TxNode* n : held) airpci::ReturnTxBuffer(Bus(a), n);
    c->scan_pending = 1;
    machine.RunFor(3 * vm::kSecond);
    EXPECT_EQ(c->scan_pending, 4);
    EXPECT_FALSE(queued->completed);
    machine.RunFor(vm::kSecond);
    EXPECT_EQ(c->scan_pending, 0);
    EXPECT_TRUE(queued->completed);
    EXPECT_EQ(queued->status, NDIS_STATUS_SUCCESS);
    host.Halt(a);
}

// Halt waits a millisecond when one of its timers was no longer queued, as its callback may be
// running; with both still queued it goes straight on.
TEST_F(AirpciTest, HaltWaitsOnlyWhenATimerCallbackMayBeRunning) {
    vm::Nanoseconds took[2] = {};
    for (int queued = 0; queued < 2; ++queued) {
        auto& card = AddCard(BusType::kPcCard, 0x300 + 0x40u * queued, 10);
        ndis::Adapter* a = Start(card, "airpci#" + std::to_string(queued + 1));
        machine.RunFor(vm::kSecond / 2);
        if (queued) NdisMSetTimer(&Context(a)->sleep_timer, 500);
        const vm::Nanoseconds start = machine.Now();
        host.Halt(a);
        took[queued] = machine.Now() - start;
        EXPECT_TRUE(NothingHeld(a));
    }
    EXPECT_EQ(took[0] - took[1], vm::kMillisecond);
}

TEST_F(AirpciTest, ShutdownClosesEveryPathWithoutFreeing) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    const auto disables = card.chip().CommandsWritten(sim::adapter::cmd::kDisablePort);
    Context(a)->media_disconnected = 0;
    host.Shutdown(a);
    EXPECT_EQ(Context(a)->access_gate, core::kGateAll);
    EXPECT_EQ(Context(a)->media_disconnected, 1u);
    EXPECT_EQ(card.chip().CommandsWritten(sim::adapter::cmd::kDisablePort), disables + 1);
    EXPECT_GT(host.OutstandingAllocations(), 0u);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

// An ISA adapter asks for no service routine and is served through disable and enable; a PC Card's
// service routine masks the interrupts itself. Either way the card's interrupts are masked (0)
// while the event is dispatched and enabled again afterwards.
TEST_F(AirpciTest, InterruptsAreMaskedWhileAnEventIsDispatchedWithOrWithoutAServiceRoutine) {
    struct Case {
        BusType bus;
        std::uint32_t port;
        unsigned irq;
        bool isr;
    };
    for (const Case& c :
         {Case{BusType::kIsa, 0x280, 7, false}, Case{BusType::kPcCard, 0x300, 10, true}}) {
        SCOPED_TRACE(c.isr ? "service routine" : "disable and enable");
        auto& card = AddCard(c.bus, c.port, c.irq);
        ndis::Adapter* a = Start(card);
        ASSERT_NE(a->interrupt, nullptr);
        EXPECT_EQ(a->interrupt->RequestIsr, c.isr);
        GlitchOnce window(card.registers());  // armed never: it only records
        machine.bus().DetachPorts(c.port);
        machine.bus().AttachPorts(c.port, 64, &window);
        // Inquiring the tallies raises an information event.
        host.AtDispatch([&] {
            EXPECT_EQ(airpci::IssueCommandParam(Context(a), 0x0011, 0xF100, 200, nullptr),
                      NDIS_STATUS_SUCCESS);
        });
        machine.RunFor(10 * vm::kMillisecond);
        EXPECT_EQ(a->interrupts_delivered(), 1u);
        EXPECT_EQ(window.interrupt_enables, (std::vector<std::uint16_t>{0, 0x1089}));
        machine.bus().DetachPorts(c.port);
        machine.bus().AttachPorts(c.port, 64, &card.registers());
        EXPECT_EQ(card.registers().ReadRegister(sim::adapter::reg::kEvStat) & 0x0080, 0);
        EXPECT_EQ(card.registers().ReadRegister(sim::adapter::reg::kIntEn), 0x1089);
        host.Halt(a);
        EXPECT_TRUE(NothingHeld(a));
    }
}

// Nothing the chip raises may interrupt a halt or a MAC stop or start half done: each masks the
// interrupts before its first command.
TEST_F(AirpciTest, HaltAndTheMacPortStepsMaskInterruptsBeforeTheirFirstCommand) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    core::AdapterContext* c = Context(a);
    GlitchOnce window(card.registers());  // armed never: it only records
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &window);
    host.AtDispatch([&] { airpci::StopMacPort(c, core::kProceed); });
    EXPECT_TRUE(window.MaskedBeforeTheFirstCommand()) << "MAC stop";
    window.Clear();
    host.AtDispatch([&] { airpci::StartMacPort(c, core::kProceed); });
    EXPECT_TRUE(window.MaskedBeforeTheFirstCommand()) << "MAC start";
    window.Clear();
    host.Halt(a);
    EXPECT_TRUE(window.MaskedBeforeTheFirstCommand()) << "halt";
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &card.registers());
    EXPECT_TRUE(NothingHeld(a));
}

TEST_F(AirpciTest, TwoAdaptersRunSideBySide) {
    auto& pccard = AddCard(BusType::kPcCard, 0x300, 10);
    auto& pci = AddCard(BusType::kPci, 0xFEB00000, 11);
    ndis::Adapter* a = Start(pccard, "airpci#1");
    ndis::Adapter* b = Start(pci, "airpci#2");
    // Each bus layer belongs to its own adapter (its scratch area with it).
    EXPECT_EQ(Bus(a)->adapter, Context(a));
    EXPECT_EQ(Bus(b)->adapter, Context(b));
    EXPECT_EQ(airpci::g_driver.adapter_count, 2u);
    host.Halt(a);
    EXPECT_EQ(airpci::g_driver.adapter_count, 1u);
    EXPECT_EQ(pci.registers().ReadRegister(sim::adapter::reg::kIntEn), 0x1089);
    host.AtDispatch([&] {
        EXPECT_EQ(airpci::IssueCommandParam(Context(b), 0x0011, 0xF100, 200, nullptr),
                  NDIS_STATUS_SUCCESS);
    });
    host.Halt(b);
    EXPECT_TRUE(NothingHeld(b));
}

}  // namespace
}  // namespace bench
