// What a driver (or the Win9x bridge in front of it) answers airgate may be wrong: any status, a
// count larger than the buffer, bytes past the count, an answer that comes late or never. Each
// input is a platform class, the answers a scripted device gives, and the calls an application
// makes through airgate: requests with buffers of any length and alignment (exactly that long),
// events, the shared memory block, message queues, and the bridge's list of adapters. airgate
// must stay inside every buffer, report no more than the caller's length, and leave no heap
// block or handle behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "MacIoctl/airgate.h"
#include "MacIoctl/bridge_codes.h"
#include "fuzz/reached.h"
#include "fuzz/win32_faults.h"
#include "platform/machine/device_namespace.h"
#include "platform/machine/machine.h"
#include "platform/win32/system.h"

namespace {

constexpr char kDevice[] = "AIRFUZZ";
constexpr std::uint32_t kErrors[] = {vm::kIoSuccess,
                                     vm::kIoInvalidFunction,
                                     vm::kIoGenFailure,
                                     vm::kIoNotSupported,
                                     vm::kIoInvalidParameter,
                                     vm::kIoBusy,
                                     vm::kIoInsufficientBuffer,
                                     vm::kIoDeviceNotConnected};

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

// Requests the device has been asked to answer in this input.
unsigned g_answers = 0;

struct Reader {
    std::span<const std::uint8_t> data;
    std::size_t at = 0;
    bool empty() const { return at >= data.size(); }
    std::uint8_t Byte() { return empty() ? std::uint8_t{0} : data[at++]; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::uint32_t Long() { return Word() | static_cast<std::uint32_t>(Word()) << 16; }
};

// The device answers each request from the input: how (bits 0-1: now, a millisecond later, half
// a minute later, or just before a waiting caller would hang), with which error (bits 2-4), a
// count, then up to 255 bytes written into the output. A device that never answers hangs the
// caller (airgate waits as Windows does, for ever): that is the driver's fault, not airgate's.
class ScriptedFile : public vm::DeviceFile {
  public:
    ScriptedFile(vm::Machine& machine, Reader& in) : machine_(machine), in_(in) {}
    void Control(const std::shared_ptr<vm::IoRequest>& request) override {
        ++g_answers;
        const std::uint8_t how = in_.Byte();
        const std::uint32_t error = kErrors[(how >> 2) & 7];
        const std::uint32_t count = in_.Word();
        std::vector<std::uint8_t>& out = request->output();
        const std::size_t fill = in_.Byte();
        for (std::size_t i = 0; i < fill && i < out.size(); ++i) out[i] = in_.Byte();
        switch (how & 3) {
            case 0:
                request->Complete(error, count);
                break;
            default: {
                constexpr vm::Nanoseconds kLater[] = {0, vm::kMillisecond, 30 * vm::kSecond,
                                                      59 * vm::kSecond};
                machine_.scheduler().After(kLater[how & 3], vm::EventKind::Device,
                                           [request, error, count] {
                                               if (!request->completed())
                                                   request->Complete(error, count);
                                           });
                break;
            }
        }
    }

  private:
    vm::Machine& machine_;
    Reader& in_;
};

class ScriptedDevice : public vm::KernelDevice {
  public:
    ScriptedDevice(vm::Machine& machine, Reader& in) : machine_(machine), in_(in) {}
    std::unique_ptr<vm::DeviceFile> Open() override {
        return std::make_unique<ScriptedFile>(machine_, in_);
    }

  private:
    vm::Machine& machine_;
    Reader& in_;
};

constexpr win32::Platform kPlatforms[] = {win32::Platform::Win2000, win32::Platform::Nt4,
                                          win32::Platform::Win9x, win32::Platform::Win2000};

// A request with a buffer of the input's length at the input's misalignment, exactly that long.
void Request(HANDLE handle, Reader& in) {
    const DWORD code = in.Long();
    const std::size_t length = in.Byte() | (in.Byte() & 1) << 8;
    const std::size_t offset = in.Byte() & 3;
    std::vector<std::uint8_t> block(offset + length);
    for (std::size_t i = 0; i < length; ++i) block[offset + i] = in.Byte();
    DWORD bytes = 0xFFFFFFFF;
    MacIoctl(handle, code, length == 0 ? nullptr : block.data() + offset,
             static_cast<DWORD>(length), &bytes);
    if (bytes > length) Finding("the count is larger than the caller's buffer");
}

// The Win9x bridge's list of adapters, read from the net class key's marker.
void BridgeList() {
    int count = 0;
    int size = 0;
    char* list = MacGetNamesEx(&count, &size, true);
    if (list != nullptr) {
        int strings = 0;
        for (int at = 0; at < size; ++strings) {
            const void* end = std::memchr(list + at, 0, static_cast<std::size_t>(size - at));
            if (end == nullptr) Finding("a name list runs past its size");
            at = static_cast<int>(static_cast<const char*>(end) - list) + 1;
        }
        if (strings < 3 * count) Finding("the name list holds fewer strings than its count");
    }
    MacFreeNames(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{std::span<const std::uint8_t>(data, size)};
    fuzzbench::Win32Faults faults;
    vm::Machine machine;
    win32::System system(machine, kPlatforms[in.Byte() & 3]);
    machine.devices().Add(kDevice, std::make_shared<ScriptedDevice>(machine, in));
    const std::size_t handles = system.OpenHandles();
    const bool win9x = ClassifyPlatform() == kPlatformWin9x;
    if (win9x) {
        // The bridge is named by the marker of an adapter under the net class key.
        vm::RegKey* key = machine.registry().Create(
            "HKLM\\System\\CurrentControlSet\\Services\\Class\\Net\\0000");
        key->SetValue("AIRGATE", vm::RegValue::StringUtf8(kDevice));
        key->SetValue("DriverDesc", vm::RegValue::StringUtf8("card"));
    }

    std::uint8_t flag = 0;
    HANDLE handle = MacOpen(win9x ? "AIRFUZZ$0000" : kDevice, &flag);
    g_answers = 0;
    for (int calls = 0; calls < 16 && !in.empty(); ++calls) {
        switch (in.Byte() % 7) {
            case 0:
                Request(handle, in);
                break;
            case 1: {
                EventRecord record{};
                if (MacEventCreate(handle, &record)) MacEventWait(&record, 0);
                MacEventDestroy(handle, &record);
                break;
            }
            case 2:
                MacMemorySize(handle);
                break;
            case 3:
                MacMemoryAllocate(handle);
                break;
            case 4:
                MacMemoryFree(handle);
                break;
            case 5: {
                const DWORD slots = in.Byte() & 7;
                std::vector<std::uint8_t> block(kQueueMessageAreaOffset + 8 * slots + 8);
                auto* record = reinterpret_cast<MessageQueueRecord*>(block.data());
                if (MacMessageCreateQueue(handle, record, slots, in.Long(), in.Long()) != nullptr)
                    MacMessageDestroyQueue(record);
                break;
            }
            default:
                if (win9x) BridgeList();
                break;
        }
    }
    if (handle != INVALID_HANDLE_VALUE && g_answers > 0) ++fuzzbench::Reached();
    MacClose(win9x ? "AIRFUZZ$0000" : kDevice, flag, handle);
    machine.RunFor(100 *
                   vm::kSecond);  // answers still on their way land on nothing of the caller's
    if (system.HeapBlocks() != 0) Finding("a heap block was left behind");
    if (system.OpenHandles() != handles) {
        std::fprintf(stderr, "handles %zu, were %zu\n", system.OpenHandles(), handles);
        Finding("a handle was left open");
    }
    return 0;
}
