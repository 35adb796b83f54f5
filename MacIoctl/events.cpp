// Events, the shared memory block and message queues: thin clients of private requests that a
// driver offering the facility answers.
#include <cstdio>
#include <cstring>

#include "MacIoctl/airgate.h"
#include "platform/kernel/le_bytes.h"

namespace {

constexpr std::size_t kEventHandleOffset = 0;
constexpr std::size_t kEventReferenceOffset = 4;
constexpr std::size_t kEventNameOffset = 12;
constexpr std::size_t kEventNameBytes = 512;
static_assert(kEventNameOffset + kEventNameBytes == kEventRecordSize, "the name ends the record");
constexpr std::size_t kQueueDeviceOffset = 0;
constexpr std::size_t kQueueEventOffset = 4;
// The event record starts at 4 and is 524 bytes long, so it ends at 528, which is 0x210.
constexpr std::size_t kQueueValue2Offset = 0x210;
constexpr std::size_t kQueueZero1Offset = 0x214;
constexpr std::size_t kQueueZero2Offset = 0x218;
constexpr std::size_t kQueueSlotsOffset = 0x21C;
constexpr std::size_t kQueueValue1Offset = 0x220;
constexpr std::size_t kQueueAreaOffset = 0x224;

// Incremented before each use; wraps after 255.
std::uint8_t g_event_counter = 0;

std::span<std::uint8_t> Bytes(EventRecord* record) {
    return std::span<std::uint8_t>(record->bytes, kEventRecordSize);
}

HANDLE AsHandle(std::uint32_t value) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

std::uint32_t AsValue(const void* pointer) {
    // Handles and addresses travel in 32-bit fields, as they do on the systems this serves.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Success needs the whole record back with a non-zero reference, because MacEventDestroy takes a
// reference of 0 to mean that there is nothing to unregister.
bool Register(HANDLE device, EventRecord* record) {
    DWORD returned = 0;
    return MacIoctl(device, OID_AIR_EVENT_REGISTER, record->bytes, kEventRecordSize, &returned) &&
           returned == kEventRecordSize && le::Get32(Bytes(record), kEventReferenceOffset) != 0;
}

void Unregister(HANDLE device, EventRecord* record) {
    DWORD returned = 0;
    MacIoctl(device, OID_AIR_EVENT_UNREGISTER, record->bytes, kEventRecordSize, &returned);
}

// A record whose creation failed holds no handle or reference, whatever the driver wrote into it,
// so that destroying it closes and unregisters nothing.
void Forget(EventRecord* record) {
    le::Write32(Bytes(record), kEventHandleOffset, 0);
    le::Write32(Bytes(record), kEventReferenceOffset, 0);
}

// Sends a request whose 4-byte buffer carries `in` and answers the returned u32, or 0.
DWORD Exchange(HANDLE device, DWORD code, std::uint32_t in) {
    alignas(4) std::uint8_t buffer[4];
    le::Write32(buffer, 0, in);
    DWORD returned = 0;
    // To the caller, a driver's own answer of 0 looks the same as a failed request.
    if (!MacIoctl(device, code, buffer, sizeof buffer, &returned) || returned != 4) return 0;
    return le::Get32(buffer, 0);
}

}  // namespace

bool WINAPI MacEventCreate(HANDLE device, EventRecord* record) {
    if (record == nullptr) return false;
    std::memset(record->bytes, 0, kEventRecordSize);
    ++g_event_counter;
    char name[32];
    const int length = std::snprintf(name, sizeof name, "MacIoctlEvent%u", g_event_counter);
    if (ClassifyPlatform() == kPlatformWin9x) {
        std::memcpy(record->bytes + kEventNameOffset, name, static_cast<std::size_t>(length));
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name);
        if (event == nullptr) return false;
        le::Write32(Bytes(record), kEventHandleOffset, AsValue(event));
        // The driver signals the ring-0 form of the event where the system offers one.
        std::uint32_t reference = AsValue(event);
        if (HMODULE kernel = LoadLibraryA("KERNEL32.DLL")) {
            // Through the untyped function pointer to the function's real type: Windows
            // declares it WINAPI, and a call with another convention unbalances the stack.
            using OpenVxDHandleFunction = DWORD(WINAPI*)(HANDLE);
            using AnyFunction = void (*)();
            if (auto open = reinterpret_cast<OpenVxDHandleFunction>(
                    reinterpret_cast<AnyFunction>(GetProcAddress(kernel, "OpenVxDHandle"))))
                reference = open(event);
            FreeLibrary(kernel);
        }
        le::Write32(Bytes(record), kEventReferenceOffset, reference);
        if (!Register(device, record)) {
            CloseHandle(event);
            Forget(record);
            return false;
        }
        // The driver answers in the record: the handle is the one made here, whatever it wrote.
        le::Write32(Bytes(record), kEventHandleOffset, AsValue(event));
        return true;
    }
    // NT family: the driver creates the event under the UTF-16 name and the application opens it.
    WCHAR wide[32] = {};
    for (int i = 0; i < length; ++i) {
        wide[i] = static_cast<WCHAR>(name[i]);
        le::Write16(Bytes(record), kEventNameOffset + 2 * static_cast<std::size_t>(i),
                    static_cast<std::uint16_t>(name[i]));
    }
    if (!Register(device, record)) {
        Forget(record);
        return false;
    }
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, wide);
    if (event == nullptr) {
        Unregister(device, record);
        Forget(record);
        return false;
    }
    le::Write32(Bytes(record), kEventHandleOffset, AsValue(event));
    return true;
}

void WINAPI MacEventDestroy(HANDLE device, EventRecord* record) {
    if (record == nullptr) return;
    const std::uint32_t event = le::Get32(Bytes(record), kEventHandleOffset);
    if (event != 0) CloseHandle(AsHandle(event));
    le::Write32(Bytes(record), kEventHandleOffset, 0);
    if (le::Get32(Bytes(record), kEventReferenceOffset) != 0) {
        Unregister(device, record);
        le::Write32(Bytes(record), kEventReferenceOffset, 0);
    }
}

DWORD WINAPI MacEventWait(EventRecord* record, DWORD timeout_ms) {
    if (record == nullptr) return 0;
    return WaitForSingleObject(AsHandle(le::Get32(Bytes(record), kEventHandleOffset)), timeout_ms);
}

DWORD WINAPI MacMemorySize(HANDLE device) {
    return Exchange(device, OID_AIR_MEMORY_SIZE, 0);
}

DWORD WINAPI MacMemoryAllocate(HANDLE device) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    if (process == nullptr) return 0;
    const DWORD address = Exchange(device, OID_AIR_MEMORY_ALLOCATE, AsValue(process));
    CloseHandle(process);
    return address;
}

void WINAPI MacMemoryFree(HANDLE device) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    if (process == nullptr) return;
    alignas(4) std::uint8_t buffer[4];
    le::Write32(buffer, 0, AsValue(process));
    DWORD returned = 0;
    MacIoctl(device, OID_AIR_MEMORY_FREE, buffer, sizeof buffer, &returned);
    CloseHandle(process);
}

MessageQueueRecord* WINAPI MacMessageCreateQueue(HANDLE device, MessageQueueRecord* record,
                                                 DWORD slots, DWORD value1, DWORD value2) {
    if (slots <= 1 || record == nullptr) return nullptr;
    const std::span<std::uint8_t> bytes(record->bytes, kQueueMessageAreaOffset);
    le::Write32(bytes, kQueueDeviceOffset, AsValue(device));
    le::Write32(bytes, kQueueValue2Offset, value2);
    le::Write32(bytes, kQueueZero1Offset, 0);
    le::Write32(bytes, kQueueZero2Offset, 0);
    le::Write32(bytes, kQueueSlotsOffset, slots);
    le::Write32(bytes, kQueueValue1Offset, value1);
    le::Write32(bytes, kQueueAreaOffset, AsValue(record->bytes) + kQueueMessageAreaOffset);
    auto* event = reinterpret_cast<EventRecord*>(record->bytes + kQueueEventOffset);
    if (!MacEventCreate(device, event)) return nullptr;
    alignas(4) std::uint8_t buffer[4];
    le::Write32(buffer, 0, AsValue(record));
    DWORD returned = 0;
    if (!MacIoctl(device, OID_AIR_QUEUE_REGISTER, buffer, sizeof buffer, &returned)) {
        MacEventDestroy(device, event);
        return nullptr;
    }
    return record;
}

void WINAPI MacMessageDestroyQueue(MessageQueueRecord* record) {
    if (record == nullptr) return;
    const std::span<std::uint8_t> bytes(record->bytes, kQueueMessageAreaOffset);
    HANDLE device = AsHandle(le::Get32(bytes, kQueueDeviceOffset));
    alignas(4) std::uint8_t buffer[4];
    le::Write32(buffer, 0, AsValue(record));
    DWORD returned = 0;
    MacIoctl(device, OID_AIR_QUEUE_UNREGISTER, buffer, sizeof buffer, &returned);
    MacEventDestroy(device, reinterpret_cast<EventRecord*>(record->bytes + kQueueEventOffset));
}
