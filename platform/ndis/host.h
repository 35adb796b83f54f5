// The framework host: plays the network driver framework for the miniports of one machine. It
// loads a miniport through its DriverEntry, creates adapters from a configuration key and a device
// on the bus, calls Initialize, checks for hangs every two seconds and resets a hung adapter,
// delivers interrupts, passes sends, queries and sets with their pending completions, takes receive
// indications, halts, and keeps a record of everything the miniport told it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/device_resources.h"
#include "platform/machine/explorer.h"
#include "platform/machine/machine.h"
#include "platform/machine/source_site.h"
#include "platform/ndis/ndis.h"

namespace ndis {

using DriverEntryFunction = NDIS_STATUS (*)(DRIVER_OBJECT* DriverObject,
                                            UNICODE_STRING* RegistryPath);

enum class RecordKind {
    DriverRegistered,
    RegistrationRefused,
    WrapperTerminated,
    InitializeResult,
    ErrorLog,
    StatusIndication,
    StatusComplete,
    SendComplete,
    QueryComplete,
    SetComplete,
    ResetComplete,
    ReceiveIndication,
    ReceiveComplete,
    TransferDataComplete,
    HangDetected,
    Halted,
    Fault,  // the miniport broke a framework rule; `text` says which
};

struct Record {
    vm::Nanoseconds time = 0;
    RecordKind kind = RecordKind::Fault;
    std::string adapter;  // empty for driver-wide records
    ULONG status = 0;     // status, error code or indication
    std::vector<ULONG> values;
    std::vector<std::uint8_t> data;
    std::string text;
};

struct AdapterConfig {
    std::string name = "adapter#1";   // timeline source, for example "airpci#1"
    std::string driver;               // name the driver was loaded under
    std::string registry_key;         // the adapter's parameters key in the machine's registry
    vm::DeviceResources resources;    // what NdisMQueryAdapterResources reports
    bool resources_queryable = true;  // false: the query fails
    bool pci_assign_works = false;    // NdisMPciAssignResources answers with `resources`
    std::vector<NDIS_MEDIUM> media{NdisMedium802_3};
    bool fail_map_io_space = false;
    bool fail_register_ports = false;
    bool fail_register_interrupt = false;
    bool fail_open_configuration = false;
    // Configuration strings come back as 8-bit text, as the framework on the Win9x family gives
    // them.
    bool ansi_configuration_strings = false;
    // The name of the adapter's device in the machine's namespace while it runs ("\\.\" + this
    // from user mode): the service name on NT 4, the configuration GUID in braces later. Empty:
    // no device.
    std::string device_name;
    // The framework's name for the adapter, as NdisMQueryAdapterInstanceName reports it; empty:
    // "\\DEVICE\\" and the adapter's four-digit ordinal on this host, from 0000.
    std::string adapter_name;
    // What NdisMGetDeviceProperty reports as the physical device object (USB adapters).
    PDEVICE_OBJECT physical_device = nullptr;
};

class Adapter;
struct PendingSend;

struct SendTicket {
    std::uint64_t id = 0;
    bool completed = false;
    NDIS_STATUS status = NDIS_STATUS_PENDING;
};

struct RequestResult {
    NDIS_STATUS status = NDIS_STATUS_PENDING;  // final status; still pending when never completed
    bool pended = false;                       // the handler returned pending first
    ULONG bytes_done = 0;                      // written (query) or read (set)
    ULONG bytes_needed = 0;
    std::vector<std::uint8_t> buffer;  // the information buffer after the request
};

struct ReceivedFrame {
    vm::Nanoseconds time = 0;
    std::vector<std::uint8_t> bytes;  // header followed by the whole data part
    bool transferred = false;         // data beyond the lookahead came through TransferData
};

class FrameworkHost {
  public:
    explicit FrameworkHost(vm::Machine& machine);
    ~FrameworkHost();
    FrameworkHost(const FrameworkHost&) = delete;
    FrameworkHost& operator=(const FrameworkHost&) = delete;

    static FrameworkHost& Current();
    vm::Machine& machine() { return machine_; }

    // ---- drivers ----
    NDIS_STATUS LoadDriver(const std::string& name, DriverEntryFunction entry,
                           const std::string& registry_path = "");
    // The next registration is refused with `status`.
    void RefuseNextRegistration(NDIS_STATUS status) { refuse_registration_ = status; }
    bool DriverRegistered(const std::string& name) const;
    // An older framework: NDIS 5.1 registrations are refused with a bad-version status.
    void RefuseNdis51(bool refuse) { refuse_ndis51_ = refuse; }
    bool RefusesNdis51() const { return refuse_ndis51_; }

    // ---- adapters ----
    Adapter* CreateAdapter(AdapterConfig config);
    NDIS_STATUS Initialize(Adapter* adapter);  // calls the Initialize handler at passive level
    void Halt(Adapter* adapter);
    void Shutdown(Adapter* adapter);  // calls the registered shutdown handler
    // A PnP event for the adapter, at passive level (5.1 miniports only).
    void PnPEvent(Adapter* adapter, NDIS_DEVICE_PNP_EVENT event,
                  std::vector<std::uint8_t> info = {});
    NDIS_STATUS Reset(Adapter* adapter);  // framework-initiated reset; waits for a pended one

    // Passes a frame to the miniport as a chain of buffers; each inner vector is one buffer.
    SendTicket* Send(Adapter* adapter, const std::vector<std::vector<std::uint8_t>>& chain);
    // Queries and sets wait up to `wait` of virtual time for a pended completion.
    RequestResult Query(Adapter* adapter, NDIS_OID oid, ULONG buffer_length,
                        vm::Nanoseconds wait = vm::kSecond);
    // A query whose buffer holds `data` (a set sent as a query, as applications send them).
    RequestResult Query(Adapter* adapter, NDIS_OID oid, std::vector<std::uint8_t> data,
                        vm::Nanoseconds wait = vm::kSecond);
    RequestResult Set(Adapter* adapter, NDIS_OID oid, std::vector<std::uint8_t> data,
                      vm::Nanoseconds wait = vm::kSecond);

    // ---- what the miniport told the framework ----
    const std::vector<Record>& Records() const { return records_; }
    std::vector<Record> RecordsOf(RecordKind kind, const std::string& adapter = "") const;
    std::size_t CountOf(RecordKind kind, const std::string& adapter = "") const;
    void ClearRecords() { records_.clear(); }
    // For runs without end (the lab's TAP mode): forgets the adapter's completed sends (their
    // tickets go with them), the frames it indicated and every record, so memory and the search
    // for a completing packet stay bounded. Whoever holds a ticket or an index must be done.
    void ForgetHistory(Adapter* adapter);

    // ---- memory accounting and injected allocation failure ----
    std::size_t OutstandingAllocations() const { return allocations_.size(); }
    std::size_t OutstandingBytes() const;
    std::uint64_t AllocationCount() const { return allocation_count_; }
    // Decides for each allocation (its size and its 0-based index) whether it fails.
    void SetAllocationFailure(std::function<bool(UINT length, std::uint64_t index)> fail) {
        fail_allocation_ = std::move(fail);
    }
    std::size_t FaultCount() const { return CountOf(RecordKind::Fault); }
    // A test that provokes a fault names its kind; every other fails the test at its end.
    void ExpectFault(vm::FaultKind kind) { machine_.faults().Expect(kind); }
    // What the host keeps per processor (the adapter whose handler runs, the spin locks held),
    // for an explorer that runs contexts on several.
    std::vector<vm::ContextSlot> ContextSlots();
    // Every rule broken so far, "<adapter>: <rule>", kept through ClearRecords and
    // ForgetHistory, for a run's closing summary.
    const std::vector<std::string>& FaultLog() const { return fault_log_; }

    // ---- used by the framework services (platform/ndis) ----
    void AddRecord(RecordKind kind, const Adapter* adapter, ULONG status,
                   std::vector<ULONG> values = {}, std::vector<std::uint8_t> data = {},
                   std::string text = {});
    void Fault(const Adapter* adapter, std::string text,
               vm::FaultKind kind = vm::FaultKind::kMisuse);
    void Timeline(const Adapter* adapter, const std::string& text);
    struct DriverRecord;
    DriverRecord* FindDriverByWrapper(NDIS_HANDLE wrapper);
    NDIS_HANDLE OpenWrapper();  // the wrapper of the driver whose DriverEntry is running
    NDIS_STATUS TakeRegistrationRefusal() {
        const NDIS_STATUS s = refuse_registration_;
        refuse_registration_ = NDIS_STATUS_SUCCESS;
        return s;
    }
    Adapter* FindAdapter(NDIS_HANDLE handle) const;  // adapter handle or configuration context
    // Blocks and spin locks allocated inside one of an adapter's handlers are that adapter's:
    // whatever of them is left once Halt (or a failed Initialize) returns is a leak, named by
    // its site.
    void* Allocate(UINT length, vm::SourceSite site = vm::SourceSite::Here());
    void TrackSpinLock(const NDIS_SPIN_LOCK* lock, vm::SourceSite site);
    void ForgetSpinLock(const NDIS_SPIN_LOCK* lock);
    // Spin locks held now, whoever took them: none may stay held across a return to the host.
    int& SpinLocksHeld() { return spin_locks_held_; }
    bool Free(void* address, UINT length);
    // Runs `call` at dispatch level, as the framework runs a serialized miniport's handlers.
    void AtDispatch(const std::function<void()>& call);
    // Runs one of the adapter's handlers at `level` (passive for Initialize and Halt, dispatch
    // otherwise). While a serialized miniport's handler runs, the framework enters it nowhere
    // else: sends, requests, resets, its timers and its deferred handler are held and made, in
    // order, once none of its handlers runs.
    void CallMiniport(Adapter* adapter, vm::Irql level, const std::function<void()>& call);
    bool Busy(const Adapter* adapter) const;
    void WaitOutReset(Adapter* adapter, vm::Nanoseconds wait);
    // `timer`: the held call fires that timer (memory freed under it drops the call).
    void Hold(Adapter* adapter, std::function<void()> call, NDIS_MINIPORT_TIMER* timer = nullptr);
    void StartHangCheck(Adapter* adapter);
    // Mapped register space: the driver gets an address range that stands for a physical one.
    void AddMapping(const void* base, UINT length, std::uint64_t physical);
    void RemoveMapping(const void* base);
    bool TranslateMapped(const volatile void* address, UINT width, std::uint64_t& physical) const;
    // Interrupt lines: adapters whose registered interrupt is on a vector hear that line.
    void ConnectInterrupt(Adapter* adapter, ULONG vector);
    void DisconnectInterrupt(Adapter* adapter);
    void ScheduleInterrupt(Adapter* adapter);
    // Open files handed out by NdisOpenFile.
    NDIS_HANDLE OpenFile(const std::string& name, UINT& length);
    bool CloseFile(NDIS_HANDLE handle);
    struct OpenFileRecord {
        std::vector<std::uint8_t> bytes;
        bool mapped = false;
    };
    OpenFileRecord* FindFile(NDIS_HANDLE handle);
    std::size_t OpenFileCount() const { return files_.size(); }
    // Port ranges registered by every adapter, to refuse overlapping registrations.
    bool PortRangeInUse(UINT base, UINT count) const;
    // User-mode requests on the adapter's device: started one at a time when no query, set or
    // reset is under way; a completion kicks the next.
    void DeviceRequest(Adapter* adapter, std::shared_ptr<vm::IoRequest> request);
    void KickDeviceRequests(Adapter* adapter);
    void FinishDeviceRequest(Adapter* adapter, NDIS_STATUS status);

  private:
    void PublishDevice(Adapter* adapter);
    void WithdrawDevice(Adapter* adapter);
    void StartDeviceRequests(Adapter* adapter);
    void HangCheck(Adapter* adapter);
    void DeliverInterrupt(Adapter* adapter);
    void RunDeferred(Adapter* adapter);
    void RetriggerIfHigh(Adapter* adapter);
    void RunHeld(Adapter* adapter);
    // Runs Initialize, Halt or a PnP event; false (a fault) when another of them runs.
    bool Lifecycle(Adapter* adapter, const char* what, const std::function<void()>& call);
    void DeliverSend(Adapter* adapter, PendingSend& send);

    vm::Machine& machine_;
    FrameworkHost* previous_ = nullptr;
    std::vector<std::unique_ptr<DriverRecord>> drivers_;
    DriverRecord* loading_ = nullptr;
    std::vector<std::unique_ptr<Adapter>> adapters_;
    std::vector<Record> records_;
    std::vector<std::string> fault_log_;
    struct Block {
        UINT length;
        const Adapter* adapter;  // whose handler allocated it; none: driver-wide or a test's
        std::string site;
    };
    std::map<void*, Block> allocations_;
    std::map<const NDIS_SPIN_LOCK*, Block> spin_locks_;
    Adapter* current_ = nullptr;  // the adapter whose handler runs now
    int spin_locks_held_ = 0;
    void CheckReleased(Adapter* adapter, const char* after);
    struct Mapping {
        UINT length;
        std::uint64_t physical;
    };
    std::map<std::uintptr_t, Mapping> mappings_;
    std::map<ULONG, std::vector<Adapter*>> interrupt_vectors_;
    std::vector<std::unique_ptr<OpenFileRecord>> files_;
    vm::Nanoseconds storm_time_ = ~vm::Nanoseconds{0};
    std::uint64_t storm_count_ = 0;
    std::uint64_t allocation_count_ = 0;
    std::function<bool(UINT, std::uint64_t)> fail_allocation_;
    NDIS_STATUS refuse_registration_ = NDIS_STATUS_SUCCESS;
    bool refuse_ndis51_ = false;
    std::uint64_t next_ticket_ = 1;
};

}  // namespace ndis
