/*
 * Holds the state of one simulated Windows system: open handles, named objects, installed
 * libraries and programs, and expected faults. The Win32 functions reach it through
 * System::Current(), which returns the system constructed last, so nested systems must be
 * destroyed in reverse order. Handles map to shared objects and are also entered in a ledger,
 * whose open entries become leak reports when the system ends. Faults first look for a matching
 * expectation and are reported only if there is none. Text conversion between code page 1252 and
 * UTF-16 is here too.
 */
#include "platform/win32/system.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/objects.h"

namespace win32 {

namespace {
System* g_system = nullptr;

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

// Code page 1252 where it differs from the first 256 code points: bytes 0x80 to 0x9F. The five
// bytes the code page leaves undefined stand for the control characters of the same value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80 to 0x9F the byte is its own code point. Byte 0x80 reads the first table entry,
// 0x20AC, the euro sign.
char16_t AnsiToWide(unsigned char c) {
    return c >= 0x80 && c <= 0x9F ? kHighControls[c - 0x80] : static_cast<char16_t>(c);
}

// The inverse of AnsiToWide, so every byte survives the round trip. 0x2122 is found at index 25
// and gives 0x99. U+0080 is in neither the direct ranges nor the table and becomes '?'.
char WideToAnsi(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';  // the code page's default character
}

std::u16string Widen(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text) wide.push_back(AnsiToWide(static_cast<unsigned char>(c)));
    return wide;
}

// Works unit by unit, so the length never changes; a surrogate pair comes out as two question
// marks.
std::string Narrow(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text) narrow.push_back(WideToAnsi(c));
    return narrow;
}

const char* PlatformName(Platform platform) {
    switch (platform) {
        case Platform::Win32s:
            return "Win32s";
        case Platform::Win9x:
            return "Win9x";
        case Platform::Nt4:
            return "NT 4";
        case Platform::Win2000:
            return "Windows 2000";
    }
    return "?";
}

// Tells whether the event was signalled and, for an auto-reset event, clears it in the same step,
// so one signal satisfies one taker.
bool EventObject::Take() {
    if (!signalled_) return false;
    if (!manual_) signalled_ = false;
    return true;
}

// Makes itself the current system and remembers the one before. The registry roots are created up
// front so that the predefined keys HKLM, HKCU and HKU have something to open.
System::System(vm::Machine& machine, Platform platform)
    : machine_(machine), platform_(platform), previous_(g_system) {
    g_system = this;
    for (const char* root : {"HKLM", "HKCU", "HKU"}) machine_.registry().Create(root);
    // Found by name on every platform; its Win9x-only export answers only there.
    InstallLibrary("KERNEL32.DLL", {{"OpenVxDHandle", reinterpret_cast<FARPROC>(&OpenVxDHandle)}});
}

// The order matters: leaks go through Fault first, so one that was expected counts as seen before
// the unmet expectations are reported.
System::~System() {
    // The process ends: what it still holds has leaked.
    for (const std::string& leak : ledger.TakeLeaks(nullptr)) Fault(leak);
    for (const Expected& e : expected_) {
        if (!e.seen) ReportFault("expected fault never happened: " + e.part);
    }
    // Requests still under way must not write into buffers of a program that is gone.
    for (auto& [value, object] : handles_) {
        for (auto& p : object->pending) p.request->OnComplete([](vm::IoRequest&) {});
    }
    // Memory the program never freed is released here, after the pending requests have been
    // detached from its buffers.
    for (auto& [address, size] : heap_) std::free(reinterpret_cast<void*>(address));
    // Comes last, so everything above still runs with this system as the current one.
    g_system = previous_;
}

System& System::Current() {
    if (g_system == nullptr) {
        std::fprintf(stderr, "Win32 function used with no system\n");
        std::abort();
    }
    return *g_system;
}

void System::InstallLibrary(const std::string& file_name, std::vector<Export> exports,
                            LibraryEntry entry) {
    // Names are folded to upper case, and a second install under the same name replaces exports
    // and entry in place, keeping the library's position in the list.
    const std::string name = Upper(file_name);
    for (Library& library : libraries_) {
        if (library.name == name) {
            library.exports = std::move(exports);
            library.entry = std::move(entry);
            return;
        }
    }
    libraries_.push_back({name, std::move(exports), std::move(entry)});
}

void System::InstallProgram(const std::string& file_name,
                            std::function<DWORD(const std::string&)> main) {
    programs_[Upper(file_name)] = Program{std::move(main)};
}

namespace {
// Words the object for a leak report, for example `of event "Ready"`, or just "of event" when it
// has no label.
std::string Describe(const System::Object& object) {
    const std::string named = object.label.empty() ? "" : " \"" + object.label + "\"";
    switch (object.kind) {
        case System::Object::Kind::File:
            return "of device" + named;
        case System::Object::Kind::Event:
            return "of event" + named;
        case System::Object::Kind::Mutex:
            return "of mutex" + named;
        case System::Object::Kind::Process:
            return "of process" + named;
        case System::Object::Kind::Thread:
            return "of thread" + named;
    }
    return "";
}
}  // namespace

// Gives the object one more handle; several may share it, and it lives on while any holder
// remains. The ledger entry is written before the pointer is moved away.
HANDLE System::AddHandle(std::shared_ptr<Object> object) {
    const std::uintptr_t value = next_handle_;
    next_handle_ += 4;
    ledger.Open(Ledger::Kind::Handle, value, Describe(*object), Running());
    handles_[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<System::Object> System::Find(HANDLE handle) const {
    const auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == handles_.end() ? nullptr : it->second;
}

// Returns false for an unknown handle, which includes one closed before. The ledger is told before
// the erase because it needs the value from the entry.
bool System::Close(HANDLE handle) {
    const auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end()) return false;
    // Closing a device handle cancels its requests: their answers no longer reach the caller.
    for (auto& p : it->second->pending) p.request->OnComplete([](vm::IoRequest&) {});
    ledger.Close(Ledger::Kind::Handle, it->first);
    handles_.erase(it);
    return true;
}

void System::Fault(const std::string& fault) {
    // Each expectation absorbs one fault, matched by a part of its text. If the same fault happens
    // twice, it has to be expected twice, or the second is reported.
    for (Expected& e : expected_) {
        if (!e.seen && fault.find(e.part) != std::string::npos) {
            e.seen = true;
            return;
        }
    }
    ReportFault(fault);
}

const std::string& System::Running() const {
    // The empty string stands for the process itself. It is static because the function returns a
    // reference.
    static const std::string process;
    return running_.empty() ? process : running_.back();
}

void System::CheckLeaks(const std::string& owner) {
    for (const std::string& leak : ledger.TakeLeaks(&owner)) Fault(leak);
}

// Libraries are searched in the order they were installed and the first one exporting the function
// wins; an empty string means none does.
std::string LibraryOfExport(FARPROC function) {
    for (const System::Library& library : System::Current().libraries_) {
        for (const Export& e : library.exports) {
            if (e.function == function) return library.name;
        }
    }
    return {};
}

// The map holds weak references, so a name does not keep its object alive. Once the last holder
// lets go, the lookup gives null and the name can be used anew.
std::shared_ptr<System::Object> System::FindNamed(const std::u16string& name) const {
    const auto it = named_.find(name);
    return it == named_.end() ? nullptr : it->second.lock();
}

void System::Name(const std::u16string& name, const std::shared_ptr<Object>& object) {
    named_[name] = object;
}

// An event found under the name is returned as it is, whatever `manual_reset` says; a new one
// starts unsignalled.
std::shared_ptr<EventObject> System::KernelEvent(const std::u16string& name, bool manual_reset) {
    if (auto existing = FindNamed(name)) return existing->event;
    auto object = std::make_shared<Object>(Object::Kind::Event);
    object->event = std::make_shared<EventObject>(manual_reset, false);
    // The strong reference that keeps the event alive, since no handle is opened for it and the
    // name map holds only a weak one.
    kernel_objects_.push_back(object);
    Name(name, object);
    return object->event;
}

// VxD handles take precedence over ordinary ones. If such a handle is known but its object is
// gone, the answer is null, with no second lookup among the Win32 handles.
std::shared_ptr<EventObject> System::EventOf(std::uint32_t handle) const {
    const auto vxd = vxd_handles_.find(handle);
    if (vxd != vxd_handles_.end()) {
        auto object = vxd->second.lock();
        return object == nullptr ? nullptr : object->event;
    }
    auto object = Find(reinterpret_cast<HANDLE>(std::uintptr_t{handle}));
    return object == nullptr ? nullptr : object->event;
}

}  // namespace win32
