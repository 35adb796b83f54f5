// Files from the machine's disk, as the framework's file services give them.
#include "platform/ndis/service_support.h"

using namespace ndis;

namespace ndis {

// Lets a driver open, map, unmap and close files of the machine, with the record's address serving
// as the file handle. OpenFile copies the contents into a record held by unique_ptr, so handles
// stay valid while files_ grows. The mapped flag allows one mapping at a time: NdisMapFile sets it
// and lends out the record's own bytes, NdisUnmapFile clears it. Closing destroys the record, so a
// mapped buffer must not be used after that.
NDIS_HANDLE FrameworkHost::OpenFile(const std::string& name, UINT& length) {
    const std::vector<std::uint8_t>* bytes = machine_.files().Find(name);
    if (bytes == nullptr) return nullptr;
    auto file = std::make_unique<OpenFileRecord>();
    file->bytes = *bytes;
    length = static_cast<UINT>(file->bytes.size());
    files_.push_back(std::move(file));
    return files_.back().get();
}

FrameworkHost::OpenFileRecord* FrameworkHost::FindFile(NDIS_HANDLE handle) {
    for (auto& f : files_) {
        // The handle is compared and not dereferenced, so a null or foreign one gives nullptr
        // without being read.
        if (f.get() == handle) return f.get();
    }
    return nullptr;
}

bool FrameworkHost::CloseFile(NDIS_HANDLE handle) {
    // A false result means no record had this handle, as on a second close.
    return std::erase_if(files_, [handle](const auto& f) { return f.get() == handle; }) != 0;
}

}  // namespace ndis

VOID NdisOpenFile(PNDIS_STATUS Status, PNDIS_HANDLE FileHandle, PUINT FileLength,
                  PNDIS_STRING FileName, NDIS_PHYSICAL_ADDRESS) {
    std::string name;
    if (FileName != nullptr && FileName->Buffer != nullptr) {
        // Length counts bytes: with two-byte characters a Length of 16 gives a view of 8.
        name = vm::Utf8(std::u16string_view(FileName->Buffer, FileName->Length / sizeof(WCHAR)));
    }
    UINT length = 0;
    NDIS_HANDLE handle = Host().OpenFile(name, length);
    if (handle == nullptr) {
        *Status = NDIS_STATUS_FILE_NOT_FOUND;
        return;
    }
    *FileHandle = handle;
    *FileLength = length;
    *Status = NDIS_STATUS_SUCCESS;
}

VOID NdisMapFile(PNDIS_STATUS Status, PVOID* MappedBuffer, NDIS_HANDLE FileHandle) {
    FrameworkHost::OpenFileRecord* file = Host().FindFile(FileHandle);
    if (file == nullptr) {
        Host().Fault(nullptr, "NdisMapFile with a handle that is not open", vm::FaultKind::kHandle);
        *Status = NDIS_STATUS_FAILURE;
        return;
    }
    if (file->mapped) {
        *Status = NDIS_STATUS_ALREADY_MAPPED;
        return;
    }
    file->mapped = true;
    *MappedBuffer = file->bytes.data();
    *Status = NDIS_STATUS_SUCCESS;
}

VOID NdisUnmapFile(NDIS_HANDLE FileHandle) {
    FrameworkHost::OpenFileRecord* file = Host().FindFile(FileHandle);
    if (file == nullptr || !file->mapped) {
        Host().Fault(nullptr, "NdisUnmapFile of a file that is not mapped");
        return;
    }
    file->mapped = false;
}

VOID NdisCloseFile(NDIS_HANDLE FileHandle) {
    if (!Host().CloseFile(FileHandle))
        Host().Fault(nullptr, "NdisCloseFile with a handle that is not open",
                     vm::FaultKind::kHandle);
}
