// airrelay.sys: a test kernel driver of the lab, never shipped. On Wine it stands where the
// network drivers' devices would be: it makes a device and a DOS name for each adapter the lab
// serves and forwards every I/O control a program sends there to `airlab --serve`, whose answer
// completes the request as Windows would. The channel is two FIFOs in a folder its service key
// names (Parameters\Channel, a DOS path such as Z:\tmp\velor-serve); lab/relay/relay_wire.h has
// the frames. Requests go one at a time: the relay waits for each answer before the next.
// wdm.h defines these two itself; without this the intrinsics header defines them first and C++
// refuses the second definition.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#include <ntddk.h>

#include "lab/relay/relay_wire.h"
#include "platform/kernel/le_bytes.h"

namespace {

constexpr ULONG kPoolTag = 0x79616C52;                                  // "Rlay"
constexpr NTSTATUS kProtocolError = static_cast<NTSTATUS>(0xC0000186);  // DEVICE_PROTOCOL_ERROR
constexpr NTSTATUS kNotConnected = static_cast<NTSTATUS>(0xC000009D);   // DEVICE_NOT_CONNECTED
constexpr std::size_t kMaxPath = 260;

// The device extension, which lives as long as its device object. link_name points into link, so
// the structure must not be copied elsewhere. name_length leaves out the ending NUL, and the 16
// extra characters of link hold the 12 of "\DosDevices\" and a NUL.
struct RelayDevice {
    char name[relay::kMaxName + 1];
    ULONG name_length;
    WCHAR link[relay::kMaxName + 16];
    UNICODE_STRING link_name;
};

// One channel serves all the devices. The lock covers the FIFOs, the sequence number and both
// frame buffers together, since one exchange uses them all.
struct Channel {
    HANDLE to_lab = nullptr;
    HANDLE from_lab = nullptr;
    // Goes true once, in DriverEntry. After Close nothing opens the FIFOs again, so a broken
    // channel stays broken until the driver is loaded anew.
    bool open = false;
    ULONG sequence = 0;
    KMUTEX lock;
    // One frame each way: requests go one at a time. From the pool at start, so that a request
    // allocates nothing.
    std::uint8_t* request = nullptr;
    std::uint8_t* answer = nullptr;
};

Channel channel;

// With a count of 0 neither pointer is touched, which lets Forward pass a null output buffer when
// the caller gave none.
void Copy(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
}

void Close() {
    if (channel.to_lab != nullptr) ZwClose(channel.to_lab);
    if (channel.from_lab != nullptr) ZwClose(channel.from_lab);
    // Cleared so that a second call does nothing: Unload calls this again after Exchange may
    // already have closed the channel.
    channel.to_lab = channel.from_lab = nullptr;
    channel.open = false;
}

NTSTATUS OpenFifo(const WCHAR* folder, const char* name, ACCESS_MASK access, HANDLE& handle) {
    WCHAR path[kMaxPath];
    std::size_t n = 0;
    for (const WCHAR* p = L"\\??\\"; *p != 0; ++p) path[n++] = *p;
    // Stops 40 characters short of the end to leave room for the separator, the name and the NUL.
    for (const WCHAR* p = folder; *p != 0 && n < kMaxPath - 40; ++p) path[n++] = *p;
    path[n++] = L'\\';
    for (const char* p = name; *p != 0; ++p) path[n++] = static_cast<WCHAR>(*p);
    path[n] = 0;
    UNICODE_STRING unicode;
    RtlInitUnicodeString(&unicode, path);
    OBJECT_ATTRIBUTES attributes;
    // A kernel handle works in whatever process a request arrives from; Forward does not run in
    // the process that opened it.
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    IO_STATUS_BLOCK io;
    // Synchronous access makes each read and write return only when it is done, so WriteAll and
    // ReadAll can use the status block at once. FILE_OPEN means that the FIFO must already exist.
    return ZwCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                        FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0);
}

bool WriteAll(const std::uint8_t* bytes, ULONG count) {
    while (count > 0) {
        IO_STATUS_BLOCK io;
        const NTSTATUS status =
            ZwWriteFile(channel.to_lab, nullptr, nullptr, nullptr, &io,
                        const_cast<std::uint8_t*>(bytes), count, nullptr, nullptr);
        // A write may take only part: of 10 bytes with 4 taken, the next turn sends 6 from the
        // fourth byte on. Zero progress has to count as failure or the loop would never end, and a
        // figure above `count` would wrap the subtraction.
        if (!NT_SUCCESS(status) || io.Information == 0 || io.Information > count) return false;
        bytes += io.Information;
        count -= static_cast<ULONG>(io.Information);
    }
    return true;
}

// Reads exactly `count` bytes; false when the lab went away (end of file) or the read failed.
bool ReadAll(std::uint8_t* bytes, ULONG count) {
    // A count of 0 succeeds without reading, which is how an answer without output passes in
    // Exchange.
    while (count > 0) {
        IO_STATUS_BLOCK io;
        const NTSTATUS status = ZwReadFile(channel.from_lab, nullptr, nullptr, nullptr, &io, bytes,
                                           count, nullptr, nullptr);
        if (!NT_SUCCESS(status) || io.Information == 0 || io.Information > count) return false;
        bytes += io.Information;
        count -= static_cast<ULONG>(io.Information);
    }
    return true;
}

// `output` points into channel.answer, so it holds only until the next exchange and must be used
// under the lock. `status` is the lab's verdict on the request, apart from whether the exchange
// itself worked.
struct Answer {
    NTSTATUS status;
    ULONG information;
    const std::uint8_t* output;
    ULONG output_bytes;
};

// Sends one request and reads its answer, whose output must fit `output_room`. Called with the
// lock held. A channel that failed, or an answer that does not read as one, ends the channel.
// For a code that writes in place, `output` is the caller's buffer, sent as it is.
NTSTATUS Exchange(ULONG kind, ULONG code, const RelayDevice* device, const std::uint8_t* input,
                  ULONG input_length, const std::uint8_t* output, ULONG output_room,
                  Answer& answer) {
    namespace rq = relay::request;
    namespace an = relay::answer;
    if (!channel.open) return kNotConnected;
    const ULONG name_length = device != nullptr ? device->name_length : 0;
    // Refused before anything is sent, so the channel stays usable after such a request.
    if (input_length > relay::kMaxData || output_room > relay::kMaxData)
        return STATUS_INVALID_PARAMETER;
    // Only codes that write in place carry the output buffer's contents to the lab; for the others
    // just its size goes out.
    const ULONG sent_output =
        kind == relay::kControl && relay::WritesInPlace(code) && output != nullptr ? output_room
                                                                                   : 0;
    // With a name of 5 bytes, 12 bytes of input and no in-place output, the frame is the header
    // plus 17 bytes.
    const ULONG length =
        static_cast<ULONG>(rq::kHeaderBytes) + name_length + input_length + sent_output;
    const std::span<std::uint8_t> frame(channel.request, relay::kMaxRequest);
    // The answer has to carry the same number, so one that belongs to another request is not taken
    // for this one. The first request gets 1.
    const ULONG sequence = ++channel.sequence;
    le::Write32(frame, rq::kMagic, relay::kRequestMagic);
    le::Write32(frame, rq::kLength, length);
    le::Write32(frame, rq::kSequence, sequence);
    le::Write32(frame, rq::kKind, kind);
    le::Write32(frame, rq::kCode, code);
    le::Write32(frame, rq::kOutputLength, output_room);
    le::Write32(frame, rq::kNameLength, name_length);
    if (device != nullptr)
        Copy(channel.request + rq::kHeaderBytes,
             reinterpret_cast<const std::uint8_t*>(device->name), name_length);
    // The parts follow the header without padding: name, input, then in-place output, each offset
    // being the sum of the lengths before it.
    if (input_length != 0)
        Copy(channel.request + rq::kHeaderBytes + name_length, input, input_length);
    if (sent_output != 0)
        Copy(channel.request + rq::kHeaderBytes + name_length + input_length, output, sent_output);
    const std::span<std::uint8_t> back(channel.answer, relay::kMaxAnswer);
    // The header is read alone first, because its length field says how many bytes are still to
    // come.
    if (!WriteAll(channel.request, length) || !ReadAll(channel.answer, an::kHeaderBytes)) {
        DbgPrint("airrelay: the lab has gone\n");
        Close();
        return kNotConnected;
    }
    const ULONG magic = le::Get32(back, an::kMagic);
    const ULONG whole = le::Get32(back, an::kLength);
    const ULONG information = le::Get32(back, an::kInformation);
    // This wraps when `whole` is shorter than a header, but the condition tests `whole` before it
    // looks at the result. ReadAll stands last there, so the size has been checked against the
    // caller's room before any output is read.
    const ULONG output_bytes = whole - static_cast<ULONG>(an::kHeaderBytes);
    if (magic != relay::kAnswerMagic || whole < an::kHeaderBytes || whole > relay::kMaxAnswer ||
        le::Get32(back, an::kSequence) != sequence || output_bytes > output_room ||
        information > output_room || !ReadAll(channel.answer + an::kHeaderBytes, output_bytes)) {
        DbgPrint("airrelay: the lab's answer does not read as one; channel closed\n");
        // After a bad answer nobody knows where in the stream the next frame begins, so the
        // channel is given up instead of being read further.
        Close();
        return kProtocolError;
    }
    answer.status = static_cast<NTSTATUS>(le::Get32(back, an::kStatus));
    answer.information = information;
    answer.output = channel.answer + an::kHeaderBytes;
    answer.output_bytes = output_bytes;
    // Success here means only that an answer came; the request itself may have failed, as
    // answer.status tells.
    return STATUS_SUCCESS;
}

// The caller's buffers by transfer type: buffered codes share the system buffer, the direct types
// give the output as an MDL, "neither" passes the caller's own pointers.
struct Buffers {
    const std::uint8_t* input;
    std::uint8_t* output;
};

Buffers BuffersOf(PIRP irp, PIO_STACK_LOCATION stack) {
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    auto* system = static_cast<std::uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    // The two lowest bits of a control code are its transfer type.
    switch (code & 3) {
        case METHOD_BUFFERED:
            return {system, system};
        case METHOD_IN_DIRECT:
        case METHOD_OUT_DIRECT:
            // The mapping can fail and give null, just as a missing MDL does; Forward turns away a
            // null buffer whose length is not zero.
            return {system, irp->MdlAddress == nullptr
                                ? nullptr
                                : static_cast<std::uint8_t*>(MmGetSystemAddressForMdlSafe(
                                      irp->MdlAddress, NormalPagePriority))};
        default:
            return {static_cast<const std::uint8_t*>(
                        stack->Parameters.DeviceIoControl.Type3InputBuffer),
                    static_cast<std::uint8_t*>(irp->UserBuffer)};
    }
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returned from the parameter, since the IRP may be gone once it has been completed.
    return status;
}

NTSTATUS NTAPI Forward(PDEVICE_OBJECT device_object, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const auto* device = static_cast<const RelayDevice*>(device_object->DeviceExtension);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG in_length = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG out_length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    const Buffers buffers = BuffersOf(irp, stack);
    if ((in_length != 0 && buffers.input == nullptr) ||
        (out_length != 0 && buffers.output == nullptr))
        return Complete(irp, STATUS_INVALID_USER_BUFFER, 0);
    // Waits without a time limit, so a request stands here until every exchange ahead of it has
    // had its answer.
    KeWaitForSingleObject(&channel.lock, Executive, KernelMode, FALSE, nullptr);
    Answer answer{};
    NTSTATUS status = Exchange(relay::kControl, code, device, buffers.input, in_length,
                               buffers.output, out_length, answer);
    ULONG_PTR information = 0;
    // If the exchange failed, its own status goes to the caller with no bytes. Otherwise the lab's
    // status and byte count do, and the output is copied even when that status is an error.
    if (NT_SUCCESS(status)) {
        Copy(buffers.output, answer.output, answer.output_bytes);
        status = answer.status;
        information = answer.information;
    }
    // Released only after the copy, because the next exchange overwrites the answer frame.
    KeReleaseMutex(&channel.lock, FALSE);
    return Complete(irp, status, information);
}

NTSTATUS NTAPI OpenOrClose(PDEVICE_OBJECT, PIRP irp) {
    // Opening and closing a device is answered here and never reaches the lab.
    return Complete(irp, STATUS_SUCCESS, 0);
}

void NTAPI Unload(PDRIVER_OBJECT driver) {
    // IoDeleteDevice takes the device off the driver's list, so the head moves on until the list
    // is empty. DriverEntry also uses this function to undo a start that failed, so each step
    // copes with things that were never made.
    while (driver->DeviceObject != nullptr) {
        PDEVICE_OBJECT device_object = driver->DeviceObject;
        auto* device = static_cast<RelayDevice*>(device_object->DeviceExtension);
        // The link goes first: its name is stored in the extension, which is freed with the
        // device.
        IoDeleteSymbolicLink(&device->link_name);
        IoDeleteDevice(device_object);
    }
    Close();
    if (channel.request != nullptr) ExFreePoolWithTag(channel.request, kPoolTag);
    if (channel.answer != nullptr) ExFreePoolWithTag(channel.answer, kPoolTag);
}

// The channel folder from the service key's Parameters\Channel (a REG_SZ DOS path).
NTSTATUS ReadChannelFolder(PUNICODE_STRING registry_path, WCHAR* folder, std::size_t room) {
    WCHAR key_path[kMaxPath];
    const std::size_t chars = registry_path->Length / sizeof(WCHAR);
    const WCHAR suffix[] = L"\\Parameters";
    // The suffix's size counts its NUL, 12 characters in all, so a registry path of up to 248
    // characters fits.
    if (chars + sizeof suffix / sizeof(WCHAR) > kMaxPath) return STATUS_NAME_TOO_LONG;
    std::size_t n = 0;
    // Copied by length, as a counted string need not end in a NUL.
    for (; n < chars; ++n) key_path[n] = registry_path->Buffer[n];
    for (const WCHAR* p = suffix; *p != 0; ++p) key_path[n++] = *p;
    key_path[n] = 0;
    UNICODE_STRING key_name;
    RtlInitUnicodeString(&key_name, key_path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    HANDLE key = nullptr;
    NTSTATUS status = ZwOpenKey(&key, KEY_READ, &attributes);
    if (!NT_SUCCESS(status)) return status;
    UNICODE_STRING value_name;
    RtlInitUnicodeString(&value_name, L"Channel");
    // The value's header and up to kMaxPath characters.
    alignas(8) std::uint8_t storage[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + kMaxPath * 2];
    ULONG got = 0;
    status = ZwQueryValueKey(key, &value_name, KeyValuePartialInformation, storage, sizeof storage,
                             &got);
    ZwClose(key);
    // A value too long for the storage ends here too: the query then gives STATUS_BUFFER_OVERFLOW,
    // which NT_SUCCESS does not accept.
    if (!NT_SUCCESS(status)) return status;
    const auto* value = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(storage);
    const ULONG value_chars = value->DataLength / sizeof(WCHAR);
    if (value->Type != REG_SZ ||
        value->DataLength > sizeof storage - FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data) ||
        value_chars == 0 || value_chars >= room)
        return STATUS_OBJECT_TYPE_MISMATCH;
    const auto* text = reinterpret_cast<const WCHAR*>(value->Data);
    std::size_t i = 0;
    // A REG_SZ value may or may not include its NUL, so the copy stops at either the NUL or the
    // length. As value_chars is below `room`, the ending NUL always fits.
    for (; i < value_chars && text[i] != 0; ++i) folder[i] = text[i];
    folder[i] = 0;
    // A value that starts with a NUL names no folder and is treated as a wrong one.
    return i == 0 ? STATUS_OBJECT_TYPE_MISMATCH : STATUS_SUCCESS;
}

// `length` must be at most kMaxName, as MakeDevices checks: the fixed arrays here and in
// RelayDevice count on it.
NTSTATUS MakeDevice(PDRIVER_OBJECT driver, const char* name, ULONG length) {
    WCHAR device_path[relay::kMaxName + 16];
    std::size_t n = 0;
    for (const WCHAR* p = L"\\Device\\"; *p != 0; ++p) device_path[n++] = *p;
    for (ULONG i = 0; i < length; ++i) device_path[n++] = static_cast<WCHAR>(name[i]);
    device_path[n] = 0;
    UNICODE_STRING device_name;
    RtlInitUnicodeString(&device_name, device_path);
    PDEVICE_OBJECT device_object = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(RelayDevice), &device_name, FILE_DEVICE_UNKNOWN,
                                     0, FALSE, &device_object);
    if (!NT_SUCCESS(status)) return status;
    auto* device = static_cast<RelayDevice*>(device_object->DeviceExtension);
    Copy(reinterpret_cast<std::uint8_t*>(device->name), reinterpret_cast<const std::uint8_t*>(name),
         length);
    device->name[length] = 0;
    device->name_length = length;
    n = 0;
    for (const WCHAR* p = L"\\DosDevices\\"; *p != 0; ++p) device->link[n++] = *p;
    for (ULONG i = 0; i < length; ++i) device->link[n++] = static_cast<WCHAR>(name[i]);
    device->link[n] = 0;
    // Set on the extension's own array and not on a local one, because Unload needs the name long
    // after this function has returned.
    RtlInitUnicodeString(&device->link_name, device->link);
    status = IoCreateSymbolicLink(&device->link_name, &device_name);
    if (!NT_SUCCESS(status)) IoDeleteDevice(device_object);
    DbgPrint("airrelay: device %s: 0x%08lx\n", device->name, static_cast<unsigned long>(status));
    return status;
}

// The lab's list of devices: NUL-ended names, an empty one last; each within kMaxName.
NTSTATUS MakeDevices(PDRIVER_OBJECT driver, const Answer& hello) {
    ULONG start = 0;
    ULONG made = 0;
    // For "AB", NUL, "C", NUL, NUL the names found are 2 bytes at 0 and 1 byte at 3; the empty one
    // at 5 ends the list.
    for (ULONG i = 0; i < hello.output_bytes; ++i) {
        if (hello.output[i] != 0) continue;
        const ULONG length = i - start;
        // A list with no names is an error, so the driver does not stay loaded without a device.
        if (length == 0) return made != 0 ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE;
        if (length > relay::kMaxName) return kProtocolError;
        const NTSTATUS status =
            MakeDevice(driver, reinterpret_cast<const char*>(hello.output + start), length);
        // Devices made before the failure are left for DriverEntry, which removes them through
        // Unload.
        if (!NT_SUCCESS(status)) return status;
        ++made;
        start = i + 1;
    }
    return kProtocolError;  // no empty name at the end
}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
    KeInitializeMutex(&channel.lock, 0);
    driver->DriverUnload = Unload;
    WCHAR folder[kMaxPath];
    NTSTATUS status = ReadChannelFolder(registry_path, folder, kMaxPath - 16);
    if (!NT_SUCCESS(status)) {
        DbgPrint("airrelay: no Parameters\\Channel folder: 0x%08lx\n",
                 static_cast<unsigned long>(status));
        return status;
    }
    channel.request = static_cast<std::uint8_t*>(
        ExAllocatePoolWithTag(NonPagedPool, relay::kMaxRequest, kPoolTag));
    channel.answer = static_cast<std::uint8_t*>(
        ExAllocatePoolWithTag(NonPagedPool, relay::kMaxAnswer, kPoolTag));
    if (channel.request == nullptr || channel.answer == nullptr) {
        // Called by hand on each failure from here on, since the system does not call DriverUnload
        // when DriverEntry fails.
        Unload(driver);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The lab holds both FIFOs open before the relay starts, so neither open waits.
    status = OpenFifo(folder, relay::kToLab, GENERIC_WRITE, channel.to_lab);
    if (NT_SUCCESS(status))
        status = OpenFifo(folder, relay::kFromLab, GENERIC_READ, channel.from_lab);
    if (!NT_SUCCESS(status)) {
        DbgPrint("airrelay: cannot open the lab's FIFOs: 0x%08lx\n",
                 static_cast<unsigned long>(status));
        Unload(driver);
        return status;
    }
    channel.open = true;
    Answer hello{};
    // Sent without taking the lock: no device exists yet, so no other request can be on the
    // channel. The whole data size is offered as room for the list of names.
    status = Exchange(relay::kHello, 0, nullptr, nullptr, 0, nullptr, relay::kMaxData, hello);
    // Three things can fail in turn: the exchange, the lab's own answer to it and the making of
    // the devices. The first failure is the one returned.
    if (NT_SUCCESS(status)) status = hello.status;
    if (NT_SUCCESS(status)) status = MakeDevices(driver, hello);
    if (!NT_SUCCESS(status)) {
        DbgPrint("airrelay: no devices from the lab: 0x%08lx\n",
                 static_cast<unsigned long>(status));
        Unload(driver);
        return status;
    }
    // The major functions not set here keep the I/O manager's default, which fails the request.
    driver->MajorFunction[IRP_MJ_CREATE] = OpenOrClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = OpenOrClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = OpenOrClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Forward;
    return STATUS_SUCCESS;
}
