// The configuration-request helpers of the USB stack stand-in.
#include <cstring>

#include "platform/kernel/le_bytes.h"
#include "platform/usb/usb_stack.h"

namespace {

// Searches a configuration descriptor set for interfaces and builds the request that selects a
// configuration. A client picks interfaces with the parser, puts them in a list and passes it to
// the request builder, which sizes and fills one pool block and writes the address of each
// interface's record back into the list. Both sides rely on lengths: the parser steps by each
// descriptor's length byte within the set's total length, the builder by the record size computed
// from the endpoint count.
std::span<const std::uint8_t> WholeConfiguration(PUSB_CONFIGURATION_DESCRIPTOR descriptor) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(descriptor);
    std::uint16_t total = 0;
    le::Read16(std::span(base, USB_CONFIGURATION_DESCRIPTOR_LENGTH), 2, total);
    return {base, total};
}

// A key of -1 accepts any value. The byte widens to 0..255, so a class of 0xFF compares as 255 and
// is not mistaken for the wildcard.
bool Matches(LONG key, std::uint8_t value) {
    return key == -1 || key == value;
}

// The structure already contains one pipe slot, so 0 and 1 endpoints give the same size and 3
// endpoints add two slots.
ULONG InterfaceInformationSize(std::uint8_t endpoints) {
    const ULONG pipes = endpoints == 0 ? 1 : endpoints;
    return static_cast<ULONG>(sizeof(USBD_INTERFACE_INFORMATION) +
                              (pipes - 1) * sizeof(USBD_PIPE_INFORMATION));
}

}  // namespace

// Returns a pointer into the caller's descriptor, or null if nothing matches. The search includes
// StartPosition itself, so to find the next match a caller must start beyond the previous one.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition,
    LONG InterfaceNumber, LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass,
    LONG InterfaceProtocol) {
    const auto config = WholeConfiguration(ConfigurationDescriptor);
    const auto* start = static_cast<const std::uint8_t*>(StartPosition);
    // A start exactly at the end is accepted and finds nothing.
    if (start < config.data() || start > config.data() + config.size()) return nullptr;
    std::size_t at = static_cast<std::size_t>(start - config.data());
    while (at + 2 <= config.size()) {
        const std::uint8_t length = config[at];
        // A length below 2 would stall the walk, and one past the end would leave the set.
        if (length < 2 || at + length > config.size()) return nullptr;
        if (config[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE &&
            length >= USB_INTERFACE_DESCRIPTOR_LENGTH && Matches(InterfaceNumber, config[at + 2]) &&
            Matches(AlternateSetting, config[at + 3]) && Matches(InterfaceClass, config[at + 5]) &&
            Matches(InterfaceSubClass, config[at + 6]) &&
            Matches(InterfaceProtocol, config[at + 7]))
            return reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(
                reinterpret_cast<std::uint8_t*>(ConfigurationDescriptor) + at);
        at += length;
    }
    return nullptr;
}

// The list ends at an entry with a null InterfaceDescriptor. The caller owns the returned pool
// block; if allocation fails, the result is null and the list is unchanged.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList) {
    // The URB structure embeds one interface record, taken off here because the loop adds each
    // record at its real size.
    ULONG size = sizeof(_URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
    for (auto* entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry)
        size += InterfaceInformationSize(entry->InterfaceDescriptor->bNumEndpoints);
    // Room for one more (empty) interface keeps the list terminated.
    size += sizeof(USBD_INTERFACE_INFORMATION);
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, 0));
    if (urb == nullptr) return nullptr;
    // The zeroes also form the terminator: the spare last record keeps a Length of 0.
    std::memset(static_cast<void*>(urb), 0, size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbHeader.Length = static_cast<USHORT>(size);
    urb->UrbSelectConfiguration.ConfigurationDescriptor = ConfigurationDescriptor;
    auto* info = &urb->UrbSelectConfiguration.Interface;
    for (auto* entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
        const USB_INTERFACE_DESCRIPTOR& d = *entry->InterfaceDescriptor;
        const ULONG length = InterfaceInformationSize(d.bNumEndpoints);
        info->Length = static_cast<USHORT>(length);
        info->InterfaceNumber = d.bInterfaceNumber;
        info->AlternateSetting = d.bAlternateSetting;
        info->NumberOfPipes = d.bNumEndpoints;
        USBD_PIPE_INFORMATION* pipes = info->Pipes;  // the interface's own length holds them all
        for (ULONG i = 0; i < d.bNumEndpoints; ++i)
            pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        // Points into the URB, so it is valid only as long as that block; the client reads the
        // pipe handles through it after the request.
        entry->Interface = info;
        info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(reinterpret_cast<std::uint8_t*>(info) +
                                                             length);
    }
    return urb;
}
