// Adapters installed on each platform class with no driver running, and what airgate finds. One
// table for two systems: the tests on the stand-ins install these keys in the machine's registry,
// and the Windows test program imports them into Wine's registry with regedit, so the library is
// held to the same answers by a Win32 we did not write. Standard C++ only: it builds for both.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MacIoctl/airgate.h"

namespace installed {

enum class Family { Win32s, Win9x, Nt4, Win2000 };

struct Value {
    const char* name;
    const char* text;  // every value here is text
};
struct Key {
    std::string path;  // below HKEY_LOCAL_MACHINE
    std::vector<Value> values;
};

struct Case {
    const char* version;  // the version Wine is told to report (winecfg -v)
    Family family;
    std::vector<Key> keys;
    std::vector<std::string> triples;  // MacGetNamesEx with the inactive adapters
    std::vector<std::string> custom;   // the same with the caller's marker list "Custom"
    // MacFindFirstMatchEx with the description "PCI", inactive ones included: name, description
    // and key, or nothing.
    std::vector<std::string> pci_match;
};

const std::string kClass =
    "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
const std::string kNet = "System\\CurrentControlSet\\Services\\Class\\Net";
const std::string kCards = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
const std::string kServices = "System\\CurrentControlSet\\Services\\";
constexpr char kGuidA[] = "{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr char kGuidB[] = "{BBBBBBBB-0000-0000-0000-000000000002}";
constexpr char kGuidD[] = "{DDDDDDDD-0000-0000-0000-000000000004}";

// The class key of Windows 2000 and later: a card with the first marker, one whose "MacIoctl"
// value names a value the key does not hold (found through the marker list alone), another
// make's card, a card with a marker of the caller's, and a subkey whose name is no number. (Which
// of two keys with one instance id is listed depends on the registry's order, which is not
// promised: the stand-in's tests draw that order from seeds.)
inline std::vector<Key> ClassKeys() {
    const std::string c = kClass + "\\";
    return {
        {c + "0000",
         {{"DriverDesc", "Velor PC Card"}, {"NetCfgInstanceId", kGuidA}, {"AIRGATE", "1"}}},
        {c + "0001",
         {{"DriverDesc", "Velor PCI Card"},
          {"NetCfgInstanceId", kGuidB},
          {"MacIoctl", "Elsewhere"}}},
        {c + "0002",
         {{"DriverDesc", "Other NIC"}, {"NetCfgInstanceId", "{CC}"}, {"SomethingElse", "1"}}},
        {c + "0004",
         {{"DriverDesc", "Velor USB Stick"}, {"NetCfgInstanceId", kGuidD}, {"Custom", "1"}}},
        {c + "Properties",
         {{"DriverDesc", "Not an adapter"}, {"NetCfgInstanceId", "{EE}"}, {"AIRGATE", "1"}}},
    };
}

// NT 4: numbered card keys naming their services, the markers in the services' Parameters keys. The
// numbers start high: Wine lists the host's own network interfaces as cards 1, 2, ... (without
// markers).
inline std::vector<Key> Nt4Keys() {
    const std::string c = kCards + "\\";
    const std::string s = kServices;
    return {
        {c + "91", {{"ServiceName", "airpci1"}, {"Title", "Velor PC Card"}}},
        {s + "airpci1\\Parameters", {{"AIRGATE", "1"}}},
        {c + "92", {{"ServiceName", "airpci2"}, {"Title", "Velor PCI Card"}}},
        {s + "airpci2\\Parameters", {{"MacIoctl", "Elsewhere"}}},
        {c + "94", {{"ServiceName", "other1"}, {"Title", "Other NIC"}}},
        {s + "other1\\Parameters", {{"SomethingElse", "1"}}},
        {c + "95", {{"ServiceName", "airusb1"}, {"Title", "Velor USB Stick"}}},
        {s + "airusb1\\Parameters", {{"Custom", "1"}}},
    };
}

// Win9x: the Net class key; only the bridge lists adapters there, and with no driver running it
// lists none.
inline std::vector<Key> Win9xKeys() {
    return {{kNet + "\\0000",
             {{"DriverDesc", "Velor PC Card"}, {"AIRGATE", "1"}, {"RunningWin9X", "1"}}}};
}

inline std::vector<Case> Cases() {
    const std::vector<std::string> class_triples = {
        kGuidA, "[0000] Velor PC Card",  kClass + "\\0000",
        kGuidB, "[0001] Velor PCI Card", kClass + "\\0001",
        ""};
    const std::vector<std::string> class_custom = {kGuidD, "[0004] Velor USB Stick",
                                                   kClass + "\\0004", ""};
    const std::vector<std::string> class_pci = {kGuidB, "[0001] Velor PCI Card", kClass + "\\0001"};
    const std::string p = "\\Parameters";
    return {
        {"win2k", Family::Win2000, ClassKeys(), class_triples, class_custom, class_pci},
        {"winxp", Family::Win2000, ClassKeys(), class_triples, class_custom, class_pci},
        {"nt40",
         Family::Nt4,
         Nt4Keys(),
         {"airpci1", "Velor PC Card", kServices + "airpci1" + p, "airpci2", "Velor PCI Card",
          kServices + "airpci2" + p, ""},
         {"airusb1", "Velor USB Stick", kServices + "airusb1" + p, ""},
         {"airpci2", "Velor PCI Card", kServices + "airpci2" + p}},
        {"win98", Family::Win9x, Win9xKeys(), {}, {}, {}},
        {"win31", Family::Win32s, ClassKeys(), {}, {}, {}},
    };
}

// The library's exports, bound directly on the stand-ins and by name on Windows.
struct Api {
    decltype(&MacGetNames) GetNames;
    decltype(&MacGetNamesEx) GetNamesEx;
    decltype(&MacGetNamesUsingKeys) GetNamesUsingKeys;
    decltype(&MacFreeNames) FreeNames;
    decltype(&MacFindFirstMatch) FindFirstMatch;
    decltype(&MacFindFirstMatchEx) FindFirstMatchEx;
    decltype(&MacOpen) Open;
    decltype(&MacClose) Close;
    decltype(&MacIoctl) Ioctl;
    decltype(&MacEventCreate) EventCreate;
    decltype(&MacEventDestroy) EventDestroy;
    decltype(&MacEventWait) EventWait;
    decltype(&MacMemorySize) MemorySize;
    decltype(&MacMemoryAllocate) MemoryAllocate;
    decltype(&MacMemoryFree) MemoryFree;
    decltype(&MacMessageCreateQueue) MessageCreateQueue;
    decltype(&MacMessageDestroyQueue) MessageDestroyQueue;
};

using Fail = std::function<void(const std::string&)>;

// The strings of a name list, up to and including its closing empty string.
inline std::vector<std::string> Strings(const char* list, int size) {
    std::vector<std::string> out;
    for (int at = 0; list != nullptr && at < size;) {
        out.emplace_back(list + at);
        at += static_cast<int>(out.back().size()) + 1;
    }
    return out;
}

inline std::string Join(const std::vector<std::string>& strings) {
    std::string out = "[";
    for (const std::string& s : strings) out += "\"" + s + "\" ";
    return out + "]";
}

// The adapters of a list, each its group of strings, in sorted order: the registry promises no
// order of its keys, so neither does the list.
inline std::vector<std::vector<std::string>> Adapters(const std::vector<std::string>& strings,
                                                      int per_adapter) {
    std::vector<std::vector<std::string>> out;
    for (std::size_t at = 0; at + static_cast<std::size_t>(per_adapter) <= strings.size();
         at += static_cast<std::size_t>(per_adapter))
        out.emplace_back(strings.begin() + static_cast<long>(at),
                         strings.begin() + static_cast<long>(at) + per_adapter);
    std::sort(out.begin(), out.end());
    return out;
}

// Checks one list against what is expected of it: the adapters in any order and the closing
// empty string, count and size, and no list at all when nothing is found.
inline void ExpectList(const Fail& fail, const char* what, char* list, int count, int size,
                       const std::vector<std::string>& want, int per_adapter) {
    const std::vector<std::string> got = Strings(list, size);
    if (got.size() != want.size() || Adapters(got, per_adapter) != Adapters(want, per_adapter) ||
        (!got.empty() && !got.back().empty()))
        fail(std::string(what) + ": got " + Join(got) + ", want " + Join(want));
    if (count != static_cast<int>(want.size()) / per_adapter)
        fail(std::string(what) + ": count " + std::to_string(count));
    int total = 0;
    for (const std::string& s : want) total += static_cast<int>(s.size()) + 1;
    if (size != total) fail(std::string(what) + ": size " + std::to_string(size));
    if (want.empty() && list != nullptr) fail(std::string(what) + ": a list for no adapter");
}

// Runs every check of one case against an installed registry; `fail` is told each fault.
inline void Run(const Case& c, const Api& api, const Fail& fail) {
    int count = -1;
    int size = -1;
    // No driver runs, so nothing opens: the plain lists are empty.
    char* list = api.GetNames(&count, &size);
    ExpectList(fail, "MacGetNames", list, count, size, {}, 2);
    api.FreeNames(list);
    list = api.GetNamesEx(&count, &size, false);
    ExpectList(fail, "MacGetNamesEx", list, count, size, {}, 3);
    api.FreeNames(list);
    list = api.GetNamesEx(&count, &size, true);
    ExpectList(fail, "MacGetNamesEx inactive", list, count, size, c.triples, 3);
    api.FreeNames(list);
    list = api.GetNamesUsingKeys(&count, &size, true, "Custom\0", nullptr);
    ExpectList(fail, "MacGetNamesUsingKeys", list, count, size, c.custom, 3);
    api.FreeNames(list);
    // The caller's list held for that one call only.
    list = api.GetNamesEx(&count, &size, true);
    ExpectList(fail, "MacGetNamesEx after the caller's list", list, count, size, c.triples, 3);
    api.FreeNames(list);
    api.FreeNames(nullptr);

    char name[64] = "";
    if (api.FindFirstMatch(name, sizeof name)) fail("MacFindFirstMatch found " + std::string(name));
    char description[64] = "PCI";
    char key[160] = "unchanged";
    const bool found = api.FindFirstMatchEx(name, sizeof name, description, sizeof description, key,
                                            sizeof key, true);
    const std::vector<std::string> got =
        found ? std::vector<std::string>{name, description, key} : std::vector<std::string>{};
    if (got != c.pci_match)
        fail("MacFindFirstMatchEx PCI: got " + Join(got) + ", want " + Join(c.pci_match));
    std::strcpy(name, "{EEEEEEEE-0000-0000-0000-000000000005}");
    std::strcpy(description, "kept");
    if (api.FindFirstMatchEx(name, sizeof name, description, sizeof description, key, sizeof key,
                             true) ||
        std::strcmp(description, "kept") != 0)
        fail("MacFindFirstMatchEx of a name not installed");

    // Neither the installed adapters nor a name never installed open.
    std::vector<std::string> names = {"{EEEEEEEE-0000-0000-0000-000000000005}", "absent",
                                      "AIRGATE$0000"};
    for (std::size_t i = 0; i + 1 < c.triples.size(); i += 3) names.push_back(c.triples[i]);
    for (const std::string& n : names) {
        std::uint8_t flag = 7;
        HANDLE handle = api.Open(n.c_str(), &flag);
        if (handle != INVALID_HANDLE_VALUE) {
            fail("MacOpen opened " + n);
            api.Close(n.c_str(), flag, handle);
        }
        if (flag != 0) fail("MacOpen left the flag of " + n);
    }
    std::uint8_t buffer[8] = {};
    DWORD bytes = 5;
    if (api.Ioctl(INVALID_HANDLE_VALUE, 0x00010101, buffer, 4, &bytes) || bytes != 0)
        fail("MacIoctl on no channel");
    api.Close("absent", 0, INVALID_HANDLE_VALUE);

    // The facility on no channel: every call fails and the records hold nothing.
    if (api.EventWait(nullptr, 0) != 0) fail("MacEventWait of no record");
    EventRecord event;
    std::memset(event.bytes, 0xA5, sizeof event.bytes);
    if (api.EventCreate(INVALID_HANDLE_VALUE, &event)) fail("MacEventCreate on no channel");
    for (int at = 0; at < 8; ++at)
        if (event.bytes[at] != 0) fail("MacEventCreate left a handle or reference");
    api.EventDestroy(INVALID_HANDLE_VALUE, &event);
    api.EventDestroy(INVALID_HANDLE_VALUE, nullptr);
    // A record holding an event of the system's own: waits see it signalled once (auto-reset),
    // time out otherwise, and destroying the record closes it.
    HANDLE own = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (own == nullptr) {
        fail("CreateEventA");
    } else {
        std::memset(event.bytes, 0, sizeof event.bytes);
        const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(own));
        for (int at = 0; at < 4; ++at)
            event.bytes[at] = static_cast<std::uint8_t>(value >> (8 * at));
        if (api.EventWait(&event, 0) != WAIT_TIMEOUT) fail("MacEventWait of an unset event");
        SetEvent(own);
        if (api.EventWait(&event, 0) != WAIT_OBJECT_0) fail("MacEventWait of a set event");
        if (api.EventWait(&event, 0) != WAIT_TIMEOUT) fail("MacEventWait after the wait reset it");
        api.EventDestroy(INVALID_HANDLE_VALUE, &event);
        if (event.bytes[0] != 0 || SetEvent(own)) fail("MacEventDestroy left the event open");
    }
    if (api.MemorySize(INVALID_HANDLE_VALUE) != 0) fail("MacMemorySize on no channel");
    if (api.MemoryAllocate(INVALID_HANDLE_VALUE) != 0) fail("MacMemoryAllocate on no channel");
    api.MemoryFree(INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> storage(kQueueMessageAreaOffset + 64);
    auto* queue = reinterpret_cast<MessageQueueRecord*>(storage.data());
    for (DWORD slots : {1u, 4u})
        if (api.MessageCreateQueue(INVALID_HANDLE_VALUE, queue, slots, 1, 2) != nullptr)
            fail("MacMessageCreateQueue on no channel with " + std::to_string(slots) + " slots");
}

}  // namespace installed
