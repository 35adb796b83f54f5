// Adapter enumeration: the network class key (Windows 2000 and later, and the Win9x family's
// bridge names), NT 4's network cards, and the Win9x bridge's own list.
#include "MacIoctl/enumerate.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "MacIoctl/bridge_codes.h"
#include "MacIoctl/registry_read.h"

namespace airgate {

namespace {

constexpr char kNt4CardsKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
constexpr char kServicesKey[] = "System\\CurrentControlSet\\Services\\";
constexpr char kWin9xNetKey[] = "System\\CurrentControlSet\\Services\\Class\\Net";
// How much of a caller's marker list is read at most.
constexpr std::size_t kMaxMarkerListBytes = 4096;

// FindMarker's answer: the entry that matched and the text found with it, from which the Win9x
// names are built.
struct Match {
    std::string name;
    std::optional<std::string> text;  // the value's data when it is text
};

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Serves both to pick the numbered subkeys, such as 0001, and to tell a number in a marker's text
// from a bridge name.
bool StartsWithDigit(const std::string& s) {
    return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])) != 0;
}

// Which marker marks this key as an adapter of this system, if any.
std::optional<Match> FindMarker(HKEY key) {
    // The match list goes before the marker list, so when both fit, the match entry is the one
    // returned.
    const Markers& current = CurrentMarkers();
    if (current.matches != nullptr) {
        // Either is enough: the key's "MacIoctl" text equals an entry, or the key has a value with
        // the entry's name.
        const std::optional<std::string> own = ReadText(key, "MacIoctl");
        const char* at = current.matches;
        while (*at != '\0') {
            while (*at != '\0' && IsSpace(*at)) ++at;
            const char* start = at;
            while (*at != '\0' && !IsSpace(*at)) ++at;
            const std::string entry(start, static_cast<std::size_t>(at - start));
            // Trailing white space leaves an empty entry, and an overlong one is skipped without
            // ending the list: "ab  cd " yields "ab", "cd" and an empty entry.
            if (entry.empty() || entry.size() > kMaxMatchName) continue;
            if (own.has_value() && *own == entry) return Match{entry, own};
            Match match{entry, std::nullopt};
            if (HasValue(key, entry.c_str(), &match.text)) return match;
        }
    }
    const char* at = current.markers;
    std::size_t read = 0;
    while (at != nullptr && *at != '\0' && read < kMaxMarkerListBytes) {
        // Looking one byte past the limit tells a name of exactly kMaxMarkerName characters, which
        // is accepted, from a longer one, and keeps the scan bounded.
        const std::size_t length = strnlen(at, kMaxMarkerName + 1);
        if (length > kMaxMarkerName) break;  // not a value name: the list ends here
        Match match{std::string(at, length), std::nullopt};
        if (HasValue(key, match.name.c_str(), &match.text)) return match;
        at += length + 1;
        read += length + 1;
    }
    return std::nullopt;
}

bool OpensAsDevice(const std::string& name) {
    std::uint8_t flag = 0;
    HANDLE handle = MacOpen(name.c_str(), &flag);
    if (handle == INVALID_HANDLE_VALUE) return false;
    MacClose(name.c_str(), flag, handle);
    return true;
}

// Either all strings of an adapter stay in the list or none, and the count rises only after the
// last one. A null key_path makes a pair, otherwise the entry is a triple.
void Append(NameList& list, const std::string& name, const std::string& description,
            const std::string* key_path) {
    const int size = list.size;
    if (!AppendString(list, name) || !AppendString(list, description) ||
        (key_path != nullptr && !AppendString(list, *key_path))) {
        list.size = size;  // a half-added adapter is cut off again
        return;
    }
    ++list.count;
}

}  // namespace

// Walks the subkeys until SubkeyAt has no more. An adapter needs a marker, a non-empty name and a
// DriverDesc text; a subkey that lacks one is passed over without ending the walk. On Win9x the
// open test is not made, whatever the options say.
void EnumerateClassKey(const std::string& class_key, NameList& list,
                       const EnumerateOptions& options) {
    const bool win9x = ClassifyPlatform() == kPlatformWin9x;
    HKEY classes = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, class_key.c_str(), 0, KEY_READ, &classes) !=
        ERROR_SUCCESS)
        return;
    for (DWORD index = 0; !list.out_of_memory; ++index) {
        const std::optional<std::string> subkey = SubkeyAt(classes, index);
        if (!subkey.has_value()) break;
        if (!StartsWithDigit(*subkey)) continue;
        HKEY key = nullptr;
        if (RegOpenKeyExA(classes, subkey->c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        const std::optional<Match> marker = FindMarker(key);
        std::optional<std::string> name;
        if (marker.has_value() && !win9x) {
            name = ReadText(key, "NetCfgInstanceId");
        } else if (marker.has_value()) {
            // The marker's text names the bridge; a number or no text leaves it to the marker's
            // name.
            const bool text_names = marker->text.has_value() && !marker->text->empty() &&
                                    !StartsWithDigit(*marker->text);
            // With subkey 0007, the marker text "AB" gives "AB$0007"; the text "1" gives the
            // marker's own name followed by "$0007".
            name = (text_names ? *marker->text : marker->name) + "$" + *subkey;
        }
        const std::optional<std::string> driver_desc = ReadText(key, "DriverDesc");
        // Everything needed from the subkey has been read, so it is closed before the checks below
        // can skip the adapter.
        RegCloseKey(key);
        if (!name.has_value() || name->empty() || !driver_desc.has_value()) continue;
        // An adapter takes 3 strings with its key path and 2 without. The prefix comparison also
        // takes a name as listed when an earlier entry merely begins with it. The lookup comes
        // first, so a listed adapter is not opened again.
        if (list.data != nullptr && Listed(list, options.with_keys ? 3 : 2, *name, false, true))
            continue;
        if (options.open_test && !win9x && !OpensAsDevice(*name)) continue;
        const std::string key_path = class_key + "\\" + *subkey;
        Append(list, *name, "[" + *subkey + "] " + *driver_desc,
               options.with_keys ? &key_path : nullptr);
    }
    RegCloseKey(classes);
}

// NT 4 splits an adapter over two keys: the card key holds the service name and the title, the
// service's Parameters key holds the marker. Service "Ab1" leads to
// System\CurrentControlSet\Services\Ab1\Parameters, which is also the key path put in the list.
void EnumerateNt4Cards(NameList& list, const EnumerateOptions& options) {
    HKEY cards = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kNt4CardsKey, 0, KEY_READ, &cards) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0; !list.out_of_memory; ++index) {
        const std::optional<std::string> subkey = SubkeyAt(cards, index);
        if (!subkey.has_value()) break;
        if (!StartsWithDigit(*subkey)) continue;
        HKEY card = nullptr;
        if (RegOpenKeyExA(cards, subkey->c_str(), 0, KEY_READ, &card) != ERROR_SUCCESS) continue;
        const std::optional<std::string> service = ReadText(card, "ServiceName");
        const std::optional<std::string> title = ReadText(card, "Title");
        RegCloseKey(card);
        if (!service.has_value() || service->empty() || !title.has_value()) continue;
        const std::string parameters = std::string(kServicesKey) + *service + "\\Parameters";
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, parameters.c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            continue;
        const bool marked = FindMarker(key).has_value();
        RegCloseKey(key);
        if (!marked) continue;
        // Service names are compared without regard to case, as registry key names are.
        if (list.data != nullptr && Listed(list, options.with_keys ? 3 : 2, *service, true, false))
            continue;
        if (options.open_test && !OpensAsDevice(*service)) continue;
        Append(list, *service, *title, options.with_keys ? &parameters : nullptr);
    }
    RegCloseKey(cards);
}

// The bridges' own answers decide what is listed and open_test is not consulted, so a second pass
// over the same answers adds nothing.
void EnumerateBridgeAdapters(NameList& list, const EnumerateOptions& options) {
    NameList bridges;
    // A private list of pairs, used only to learn the bridges' names. It has its own block, which
    // is freed at the end.
    EnumerateClassKey(kWin9xNetKey, bridges, EnumerateOptions{false, false});
    const char* entry = bridges.data;
    std::vector<std::string> asked;
    for (int i = 0; i < bridges.count && !list.out_of_memory; ++i) {
        const std::string full(entry);
        entry += full.size() + 1;
        entry += std::strlen(entry) + 1;  // its description
        const std::string bridge = full.substr(0, full.find('$'));
        // Each bridge lists all of its adapters: one listing per bridge is enough.
        if (std::find(asked.begin(), asked.end(), bridge) != asked.end()) continue;
        asked.push_back(bridge);
        const std::string path = "\\\\.\\" + bridge;
        // Opened directly and not through MacOpen, which would first select one adapter; the
        // listing concerns the whole bridge.
        HANDLE handle = CreateFileA(
            path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) continue;
        // The extra byte is for the terminator set below: a full answer of 2048 bytes puts it at
        // index 2048.
        char answer[kBridgeListSize + 1];
        DWORD returned = 0;
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        BOOL ok = DeviceIoControl(handle, kBridgeListAdapters, nullptr, 0, answer, kBridgeListSize,
                                  &returned, &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING)
            ok = GetOverlappedResult(handle, &overlapped, &returned, TRUE);
        if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
        CloseHandle(handle);
        if (!ok) continue;
        // Pairs up to the empty string; the answer is read only as far as it reaches.
        const std::size_t length = returned < kBridgeListSize ? returned : kBridgeListSize;
        answer[length] = '\0';
        std::size_t at = 0;
        while (at < length && answer[at] != '\0' && !list.out_of_memory) {
            const std::string instance(answer + at);
            at += instance.size() + 1;
            // A name without its description is dropped: in a 5-byte answer, "0001" and its zero
            // move `at` to 5, and the reading ends.
            if (at >= length) break;
            const std::string description(answer + at);
            at += description.size() + 1;
            const std::string name = bridge + "$" + instance;
            if (list.data != nullptr && Listed(list, options.with_keys ? 3 : 2, name, false, false))
                continue;
            // Only the first four characters of the instance name the class subkey: "0001ab" leads
            // to subkey 0001.
            const std::string key_path = std::string(kWin9xNetKey) + "\\" + instance.substr(0, 4);
            Append(list, name, description, options.with_keys ? &key_path : nullptr);
        }
    }
    MacFreeNames(bridges.data);
}

}  // namespace airgate
