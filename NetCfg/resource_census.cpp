/*
 * Walks the registry's resource map class by class and device by device, takes the raw resource
 * lists found there and sums them into one census. ReadResourceMap opens the keys and AddDeviceKey
 * picks the values, while AddResourceList parses the bytes and adds to the census's bit masks and
 * range lists. The proposal methods only read that sum, so they are called after the lists are in.
 * Keys and lists that can't be read are passed over, so the census may be partial.
 */
#include "NetCfg/resource_census.h"

#include <string>

#include "NetCfg/panel_adapter.h"
#include "platform/kernel/le_bytes.h"

namespace netcfg {

namespace {

constexpr const char* kResourceMap = "HARDWARE\\RESOURCEMAP";
// The sizes are 4 + 4 + 2 + 2 + 4 bytes, which puts the count 12 bytes into the header.
constexpr std::size_t kFullHeaderBytes = 16;  // bus type, bus number, version, revision, count
constexpr std::size_t kPartialBytes = 16;
constexpr std::uint32_t kBusIsa = 1;
constexpr std::uint32_t kBusPci = 5;
constexpr std::uint32_t kBusPcmcia = 8;
constexpr std::uint32_t kBusPnpIsa = 14;
constexpr std::uint8_t kPort = 1;
constexpr std::uint8_t kInterrupt = 2;
constexpr std::uint8_t kMemory = 3;
constexpr std::uint8_t kDma = 4;
constexpr std::uint32_t kWindow = 0x40;
constexpr std::uint32_t kLowestBase = 0x200;
constexpr std::uint32_t kHighestBase = 0xFFC0;

// Gathers the names first, so the caller can open and close subkeys without an enumeration under
// way. The call overwrites the length in `chars`, so it is set afresh on each pass.
std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[260];
        DWORD chars = sizeof name;
        const LONG result = RegEnumKeyExA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result == ERROR_SUCCESS) names.emplace_back(name, chars);
    }
    return names;
}

// True when the value's name, after its last full stop, is "Raw".
bool IsRawName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return EqualNoCase(dot == std::string::npos ? name : name.substr(dot + 1), "Raw");
}

void AddDeviceKey(ResourceCensus& census, HKEY device) {
    for (DWORD i = 0;; ++i) {
        char name[260];
        DWORD chars = sizeof name;
        DWORD type = 0;
        DWORD size = 0;
        // Asks for name, type and size only; the data is fetched once the value proves to be a raw
        // resource list.
        LONG result = RegEnumValueA(device, i, name, &chars, nullptr, &type, nullptr, &size);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_RESOURCE_LIST) continue;
        const std::string valueName(name, chars);
        if (!IsRawName(valueName)) continue;
        std::vector<std::uint8_t> data(size);
        result = RegQueryValueExA(device, valueName.c_str(), nullptr, &type, data.data(), &size);
        if (result != ERROR_SUCCESS) continue;
        // The second call reports how many bytes it really wrote, and the parser must not see the
        // rest.
        data.resize(std::min<std::size_t>(size, data.size()));
        census.AddResourceList(data);
    }
}

}  // namespace

void ResourceCensus::AddResourceList(std::span<const std::uint8_t> list) {
    std::uint32_t fullCount = 0;
    if (!le::Read32(list, 0, fullCount)) return;
    std::size_t at = 4;
    for (std::uint32_t f = 0; f < fullCount; ++f) {
        std::uint32_t bus = 0;
        std::uint32_t partialCount = 0;
        // The count is the header's last field, so reading it also proves that the whole header is
        // there.
        if (!le::Read32(list, at, bus) || !le::Read32(list, at + 12, partialCount)) return;
        at += kFullHeaderBytes;
        const bool counted =
            bus == kBusIsa || bus == kBusPci || bus == kBusPcmcia || bus == kBusPnpIsa;
        // Recorded even for buses whose resources are not counted. The test keeps the shift within
        // the 32 bits of the mask.
        if (bus < 32) busTypes |= 1u << bus;
        // `at` also moves past the entries of uncounted buses; otherwise the next full header
        // would be read from the wrong place.
        for (std::uint32_t p = 0; p < partialCount; ++p, at += kPartialBytes) {
            // The first comparison keeps the subtraction from wrapping below zero.
            if (list.size() < at || list.size() - at < kPartialBytes) return;
            if (!counted) continue;
            const std::uint8_t type = list[at];
            // For ports and memory this is the low half of the start address; for interrupts and
            // DMA it is the number itself, and `length` is not used.
            const std::uint32_t first = le::Get32(list, at + 4);
            const std::uint32_t length = le::Get32(list, at + 12);
            if (type == kPort && ports.size() < kMostPortRanges) {
                ports.push_back({first, length});
            } else if (type == kMemory && memory.size() < kMostMemoryRanges) {
                memory.push_back({first, length});
            } else if (type == kInterrupt && first < 32) {
                interrupts |= 1u << first;
            } else if (type == kDma && first < 32) {
                dmaChannels |= 1u << first;
            }
        }
    }
}

// With ports 0x200 to 0x207 and 0x240 to 0x25F in use, the first two windows fail and 0x280 is
// returned.
std::uint32_t ResourceCensus::ProposedBase() const {
    for (std::uint32_t base = kLowestBase; base <= kHighestBase; base += kWindow) {
        bool free = true;
        for (const ResourceRange& range : ports) {
            // Not only the window's ends: a range inside it is a conflict too.
            if (range.Overlaps(base, kWindow)) {
                free = false;
                break;
            }
        }
        if (free) return base;
    }
    return 0x300;
}

// With 15 and 14 taken, 13 is skipped because its bit is preset, and 12 is returned.
std::uint32_t ResourceCensus::ProposedInterrupt() const {
    for (std::uint32_t irq = 15; irq >= 3; --irq) {
        if ((interrupts & (1u << irq)) == 0) return irq;
    }
    return 10;
}

ResourceCensus ReadResourceMap() {
    ResourceCensus census;
    HKEY map = nullptr;
    // An empty census still gives proposals: base 0x200 and interrupt 15.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kResourceMap, 0, KEY_READ, &map) != ERROR_SUCCESS)
        return census;
    for (const std::string& className : Subkeys(map)) {
        HKEY classKey = nullptr;
        if (RegOpenKeyExA(map, className.c_str(), 0, KEY_READ, &classKey) != ERROR_SUCCESS)
            continue;
        for (const std::string& deviceName : Subkeys(classKey)) {
            // Counting the card's own ranges would make the values it already has look taken.
            if (EqualNoCase(deviceName, "WLAN")) continue;
            HKEY device = nullptr;
            if (RegOpenKeyExA(classKey, deviceName.c_str(), 0, KEY_READ, &device) != ERROR_SUCCESS)
                continue;
            AddDeviceKey(census, device);
            RegCloseKey(device);
        }
        RegCloseKey(classKey);
    }
    RegCloseKey(map);
    return census;
}

}  // namespace netcfg
