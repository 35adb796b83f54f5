// A firmware file named by a parameter, through the framework's file services.
#include "core/firmware/metafile.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

// Bytes of the name up to its first zero character.
USHORT NameBytes(const CountedString& name) {
    // The length is rounded down to whole 16-bit characters, so Length 7 is scanned as 6 bytes. A
    // name without a terminator ends at that bound.
    if (name.Buffer == nullptr) return 0;
    const std::span<const UCHAR> bytes(static_cast<const UCHAR*>(name.Buffer), name.Length & ~1u);
    USHORT length = 0;
    while (length < bytes.size() && le::Get16(bytes, length) != 0)
        length = static_cast<USHORT>(length + 2);
    return length;
}

}  // namespace

// The file is reset first, so after a failure it holds no handle and can still be given to
// CloseFirmwareFile. An empty name fails before the framework is asked.
NDIS_STATUS OpenFirmwareFile(const CountedString& name, FirmwareFile& file) {
    file = FirmwareFile{};
    const USHORT length = NameBytes(name);
    if (length == 0) return NDIS_STATUS_FILE_NOT_FOUND;
    NDIS_STRING file_name{length, length, static_cast<PWSTR>(name.Buffer)};
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NDIS_HANDLE handle = nullptr;
    UINT file_length = 0;
    NdisOpenFile(&status, &handle, &file_length, &file_name, HighestAcceptableMax);
    const bool opened = status == NDIS_STATUS_SUCCESS && handle != nullptr;
    if (opened && file_length != 0) {
        PVOID mapped = nullptr;
        NdisMapFile(&status, &mapped, handle);
        if (status == NDIS_STATUS_SUCCESS && mapped != nullptr) {
            file.handle = handle;
            file.text = static_cast<const UCHAR*>(mapped);
            file.length = file_length;
            return NDIS_STATUS_SUCCESS;
        }
        // A mapping reported as successful but without an address is still undone before the
        // handle is closed.
        if (status == NDIS_STATUS_SUCCESS) NdisUnmapFile(handle);
    }
    if (opened) NdisCloseFile(handle);
    // The framework said success without giving a usable file.
    return status == NDIS_STATUS_SUCCESS ? NDIS_STATUS_FILE_NOT_FOUND : status;
}

// Unmaps before closing, because the mapping belongs to the handle. The reset makes a second call
// do nothing, and a file that was never opened passes through unharmed.
void CloseFirmwareFile(FirmwareFile& file) {
    if (file.handle != nullptr) {
        if (file.text != nullptr) NdisUnmapFile(file.handle);
        NdisCloseFile(file.handle);
    }
    file = FirmwareFile{};
}

}  // namespace core
