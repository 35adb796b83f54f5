// Handles, device opens and device I/O control with overlapped completion.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/win32/objects.h"

using win32::System;
using Object = win32::System::Object;

namespace {

// How long a wait for a device request may take (virtual time). Windows waits for ever: a device
// that has not answered by then is hung and the program with it, which is a fault; the request
// is then cancelled rather than left holding the caller's memory, so that the test can end.
constexpr vm::Nanoseconds kBlockingLimit = 60 * vm::kSecond;

void WaitsForEver(const Object& file, DWORD code, const char* call) {
    char text[96];
    std::snprintf(text, sizeof text, "%s 0x%08X waits for ever: ", call, code);
    System::Current().Fault(text + ("device \"" + file.label + "\" has not answered in 60 s"));
}

// Yields null for an unknown handle and for one of another kind, so callers report both as
// invalid. The shared pointer keeps the file alive through the call even if the handle is closed
// while the machine runs.
std::shared_ptr<Object> FileOf(HANDLE handle) {
    auto object = System::Current().Find(handle);
    if (object == nullptr || object->kind != Object::Kind::File) return nullptr;
    return object;
}

// The transfer type in an I/O control code's low two bits: only a buffered one goes through a
// system copy; the direct types and "neither" give the driver the caller's own output memory.
bool WritesInPlace(DWORD code) {
    return (code & 3) != 0;
}

// What a failed request still hands back: only a partial answer (ERROR_MORE_DATA, a warning)
// has a count and a copied output; after an error the count is zero.
std::uint32_t Handed(const vm::IoRequest& request) {
    const bool counted = request.error() == vm::kIoSuccess || request.error() == ERROR_MORE_DATA;
    return counted ? request.bytes() : 0;
}

void Land(const vm::IoRequest& request, LPVOID out, LPDWORD returned, OVERLAPPED* overlapped) {
    // In place, every byte the driver wrote is there, past the count and on failure too; the
    // output began as the caller's bytes, so what it left alone reads back unchanged. A buffered
    // code gets the system's copy of the count.
    const std::size_t landing =
        WritesInPlace(request.code()) ? request.output().size() : Handed(request);
    // A null output buffer comes only with a length of 0 (the call refuses any other).
    if (landing != 0) std::memcpy(out, request.output().data(), landing);
    if (returned != nullptr) *returned = Handed(request);
    if (overlapped != nullptr) {
        overlapped->Internal = request.error();
        overlapped->InternalHigh = Handed(request);
    }
}

// Cancels an overlapped request still outstanding: its late answer lands nowhere, and its
// OVERLAPPED says it ended as aborted.
void Abandon(Object& file, vm::IoRequest& request, OVERLAPPED* overlapped) {
    request.OnComplete([](vm::IoRequest&) {});
    std::erase_if(file.pending,
                  [&](const Object::Pending& p) { return p.request.get() == &request; });
    overlapped->Internal = ERROR_OPERATION_ABORTED;
    overlapped->InternalHigh = 0;
    if (auto event = System::Current().EventOf(
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(overlapped->hEvent))))
        event->Set();
}

// The share modes and dispositions CreateFileA knows; anything else is refused.
constexpr DWORD kShareModes = FILE_SHARE_READ | FILE_SHARE_WRITE | 0x4 /* FILE_SHARE_DELETE */;
constexpr DWORD kLastDisposition = 5;  // TRUNCATE_EXISTING

// An I/O control code names the access its caller's handle needs (bits 14 and 15), which the
// NT family checks before the driver sees the request; the Win9x family's devices do not.
bool Permits(const Object& file, DWORD code) {
    if (System::Current().platform() == win32::Platform::Win9x) return true;
    constexpr DWORD kGenericAll = 0x10000000;
    const DWORD needed = (code >> 14) & 3;
    const bool reads = (file.access & (GENERIC_READ | kGenericAll | 0x1 /* FILE_READ_DATA */)) != 0;
    const bool writes =
        (file.access & (GENERIC_WRITE | kGenericAll | 0x2 /* FILE_WRITE_DATA */)) != 0;
    return ((needed & 1) == 0 || reads) && ((needed & 2) == 0 || writes);
}

// Leaves the last error alone on success.
BOOL Result(const vm::IoRequest& request) {
    if (request.error() == vm::kIoSuccess) return TRUE;
    SetLastError(request.error());
    return FALSE;
}

}  // namespace

BOOL CloseHandle(HANDLE hObject) {
    if (!System::Current().Close(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE) {
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (lpFileName == nullptr || (dwShareMode & ~kShareModes) != 0 || dwCreationDisposition == 0 ||
        dwCreationDisposition > kLastDisposition) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string_view name(lpFileName);
    if (name.substr(0, kDevicePrefix.size()) != kDevicePrefix ||
        dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    System& system = System::Current();
    auto device = system.machine().devices().Find(name.substr(kDevicePrefix.size()));
    std::unique_ptr<vm::DeviceFile> file = device == nullptr ? nullptr : device->Open();
    if (file == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_shared<Object>(Object::Kind::File);
    object->label = std::string(name);
    object->file = std::move(file);
    object->access = dwDesiredAccess;
    object->overlapped = (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    return system.AddHandle(std::move(object));
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped) {
    auto object = FileOf(hDevice);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A handle opened for overlapped I/O takes requests only with an OVERLAPPED to finish them.
    if ((lpInBuffer == nullptr && nInBufferSize != 0) ||
        (lpOutBuffer == nullptr && nOutBufferSize != 0) ||
        (object->overlapped && lpOverlapped == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Permits(*object, dwIoControlCode)) {
        if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::vector<std::uint8_t> input;
    if (nInBufferSize != 0) {
        const auto* in = static_cast<const std::uint8_t*>(lpInBuffer);
        input.assign(in, in + nInBufferSize);
    }
    auto request =
        std::make_shared<vm::IoRequest>(dwIoControlCode, std::move(input), nOutBufferSize);
    // The driver sees the caller's output buffer as it is, where it is: that is how a set
    // travels in it.
    if (nOutBufferSize != 0) {
        const auto* out = static_cast<const std::uint8_t*>(lpOutBuffer);
        std::copy(out, out + nOutBufferSize, request->output().begin());
        request->set_output_alignment(
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lpOutBuffer)));
    }
    if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
    System& system = System::Current();
    const bool overlapped = object->overlapped && lpOverlapped != nullptr;
    if (overlapped) {
        lpOverlapped->Internal = ERROR_IO_PENDING;
        lpOverlapped->InternalHigh = 0;
        if (auto event = system.EventOf(
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lpOverlapped->hEvent))))
            event->Reset();
    }
    object->file->Control(request);
    if (!overlapped) {
        system.machine().RunUntil([&] { return request->completed(); }, kBlockingLimit);
        if (!request->completed()) {
            WaitsForEver(*object, dwIoControlCode, "DeviceIoControl");
            // Cancelled: an answer that comes later stays in the request, which holds nothing of
            // the caller's.
            SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
        Land(*request, lpOutBuffer, lpBytesReturned, nullptr);
        return Result(*request);
    }
    if (request->completed()) {
        Land(*request, lpOutBuffer, lpBytesReturned, lpOverlapped);
        if (auto event = system.EventOf(
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lpOverlapped->hEvent))))
            event->Set();
        return Result(*request);
    }
    // The answer lands in the caller's buffer when the device completes, as overlapped I/O does.
    object->pending.push_back({request, lpOverlapped});
    std::weak_ptr<Object> weak = object;
    request->OnComplete([weak, lpOutBuffer, lpOverlapped](vm::IoRequest& done) {
        auto file = weak.lock();
        if (file == nullptr) return;
        std::erase_if(file->pending,
                      [&](const Object::Pending& p) { return p.request.get() == &done; });
        Land(done, lpOutBuffer, nullptr, lpOverlapped);
        if (auto event = System::Current().EventOf(
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lpOverlapped->hEvent))))
            event->Set();
    });
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    auto object = FileOf(hFile);
    if (object == nullptr || lpOverlapped == nullptr) {
        SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto pending_for = [&]() -> std::shared_ptr<vm::IoRequest> {
        for (const auto& p : object->pending) {
            if (p.overlapped == lpOverlapped) return p.request;
        }
        return nullptr;
    };
    if (pending_for() != nullptr) {
        if (!bWait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        System::Current().machine().RunUntil([&] { return pending_for() == nullptr; },
                                             kBlockingLimit);
        // A waiting call never returns with the request still holding the caller's buffer.
        if (auto hung = pending_for()) {
            WaitsForEver(*object, hung->code(), "GetOverlappedResult on");
            Abandon(*object, *hung, lpOverlapped);
        }
    }
    if (lpNumberOfBytesTransferred != nullptr)
        *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
    const auto error = static_cast<DWORD>(lpOverlapped->Internal);
    if (error == ERROR_SUCCESS) return TRUE;
    SetLastError(error);
    return FALSE;
}
