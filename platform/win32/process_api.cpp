// Processes started by command line, the current process, the process heap and libraries.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/win32/objects.h"

using win32::System;
using Object = win32::System::Object;

namespace {

// The only id OpenProcess accepts. Programs started by CreateProcessA take theirs from
// next_process_id_ instead.
constexpr DWORD kCurrentProcessId = 0x1F0;
// Compared by value and never dereferenced: the heap functions below refuse a handle other than
// this one, and the blocks themselves come from malloc.
const HANDLE kProcessHeap = reinterpret_cast<HANDLE>(std::uintptr_t{0x00140000});
// Module handles are the installed library's index plus this base.
constexpr std::uintptr_t kModuleBase = 0x10000000;
// Library 0 becomes module 0x10010000 and library 1 becomes 0x10020000. The base itself is never a
// module, and the low 16 bits of a module are zero, which leaves room for the load count that
// LoadKey adds.
constexpr std::uintptr_t kModuleStep = 0x10000;

// Each load of a module is held on its own: the module and its load count.
std::uintptr_t LoadKey(std::uintptr_t module, int load) {
    // The second load of module 0x10010000 is held under 0x10010002. LoadLibraryA and FreeLibrary
    // must build the key from the same count, or the ledger entry is not found again and shows up
    // as a leak.
    return module + static_cast<std::uintptr_t>(load);
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The executable of a command line: its first word, quoted or not, without its folder.
std::string ProgramOf(const std::string& command_line) {
    std::string word;
    std::size_t i = 0;
    while (i < command_line.size() && command_line[i] == ' ') ++i;
    if (i < command_line.size() && command_line[i] == '"') {
        const std::size_t end = command_line.find('"', i + 1);
        word =
            command_line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    } else {
        // With no further space, find gives npos, and npos - i still exceeds what is left, so
        // substr takes the whole remainder. From C:\bin\setup.exe /q this keeps C:\bin\setup.exe,
        // and the cut below leaves setup.exe.
        word = command_line.substr(i, command_line.find(' ', i) - i);
    }
    const std::size_t slash = word.find_last_of("\\/");
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

}  // namespace

DWORD GetCurrentProcessId() {
    return kCurrentProcessId;
}

DWORD GetProcessId(HANDLE Process) {
    const auto object = System::Current().Find(Process);
    if (object == nullptr || object->kind != Object::Kind::Process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return object->process_id;
}

// Opens the current process only; the access and inheritance arguments are ignored. Each call
// makes a new object with its own handle, whose exit code stays at the initial STILL_ACTIVE.
HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
    if (dwProcessId != kCurrentProcessId) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<Object>(Object::Kind::Process);
    object->process_id = dwProcessId;
    return System::Current().AddHandle(std::move(object));
}

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCSTR, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION lpProcessInformation) {
    const std::string command_line = lpCommandLine != nullptr ? lpCommandLine : "";
    // The application name, when given, decides which program is looked up; the command line is
    // still what gets recorded in started_ and passed to the program.
    const std::string program =
        ProgramOf(lpApplicationName != nullptr ? std::string(lpApplicationName) : command_line);
    System& system = System::Current();
    auto found = system.programs_.find(Upper(program));
    // A name without a dot gets a second try with the extension: "setup" is looked up as SETUP,
    // then as SETUP.EXE. A name that has a dot must match as it stands.
    if (found == system.programs_.end() && program.find('.') == std::string::npos)
        found = system.programs_.find(Upper(program + ".EXE"));
    if (found == system.programs_.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    auto object = std::make_shared<Object>(Object::Kind::Process);
    object->label = program;
    object->process_id = system.next_process_id_;
    // The step of 4 keeps process and thread ids apart: process P reports thread P + 1, and the
    // next process is P + 4.
    system.next_process_id_ += 4;
    system.started_.push_back({object->process_id, command_line});
    if (auto main = found->second.main) {
        std::weak_ptr<Object> weak = object;
        // Kept alive by the event until the program has run.
        const std::string owner = "program " + found->first;
        // The program is queued on the machine's scheduler rather than called here, so the caller
        // can have its handles first and reads STILL_ACTIVE until main has returned. A program
        // without a main is recorded as started, but nothing is queued for it.
        system.machine().scheduler().After(0, vm::EventKind::Device,
                                           [object, main, command_line, owner] {
                                               {
                                                   // Names the program as the owner of what main opens.
                                                   // The name must equal the one given to CheckLeaks
                                                   // below, since the ledger picks out leaks by
                                                   // comparing owner texts.
                                                   win32::RunningCode running(owner);
                                                   object->exit_code = main(command_line);
                                               }
                                               object->ended = true;
                                               // The process has ended: what it opened and still
                                               // holds has leaked.
                                               System::Current().CheckLeaks(owner);
                                           });
    }
    if (lpProcessInformation != nullptr) {
        lpProcessInformation->dwProcessId = object->process_id;
        lpProcessInformation->dwThreadId = object->process_id + 1;
        lpProcessInformation->hProcess = system.AddHandle(object);
        // Both handles are the caller's to close, as they are on Windows.
        auto thread = std::make_shared<Object>(Object::Kind::Thread);
        thread->label = program;
        lpProcessInformation->hThread = system.AddHandle(std::move(thread));
    }
    return TRUE;
}

// Does not wait: a process whose program has not finished yields STILL_ACTIVE and still counts as
// success. A null lpExitCode is reported as an invalid handle.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto object = System::Current().Find(hProcess);
    if (object == nullptr || object->kind != Object::Kind::Process || lpExitCode == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = object->exit_code;
    return TRUE;
}

HANDLE GetProcessHeap() {
    return kProcessHeap;
}

LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
    System& system = System::Current();
    if (hHeap != kProcessHeap) return nullptr;
    // Counted before the failure hook is asked, so the index numbers attempts, failed ones and
    // those made through HeapReAlloc included. A test can therefore fail exactly the n-th
    // allocation, counting from 0.
    const std::uint64_t index = system.heap_count_++;
    if (system.fail_heap_ && system.fail_heap_(dwBytes, index)) return nullptr;
    // malloc may return null for zero bytes, which would look like a failure. One byte gives an
    // empty block its own address, while heap_ keeps the size asked for, so HeapSize answers 0.
    void* block = std::malloc(dwBytes == 0 ? 1 : dwBytes);
    if (block == nullptr) return nullptr;
    // Fresh blocks are never zero by accident, so code that forgets to clear them shows it.
    std::memset(block, (dwFlags & HEAP_ZERO_MEMORY) != 0 ? 0 : 0xCD, dwBytes);
    system.heap_[reinterpret_cast<std::uintptr_t>(block)] = dwBytes;
    system.ledger.Open(win32::Ledger::Kind::Heap, reinterpret_cast<std::uintptr_t>(block),
                       "of " + std::to_string(dwBytes) + " bytes", system.Running());
    return block;
}

LPVOID HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
    System& system = System::Current();
    const auto it = system.heap_.find(reinterpret_cast<std::uintptr_t>(lpMem));
    if (hHeap != kProcessHeap || it == system.heap_.end()) return nullptr;
    // Copied out first, because HeapAlloc adds the new block to the same map.
    const SIZE_T old_size = it->second;
    // The block always moves, even when it shrinks, so a caller that keeps using the old pointer
    // is found out. Bytes past the old size hold what HeapAlloc filled in: zero with
    // HEAP_ZERO_MEMORY, otherwise 0xCD.
    void* grown = HeapAlloc(hHeap, dwFlags, dwBytes);
    if (grown == nullptr) return nullptr;  // the old block stays as it was
    std::memcpy(grown, lpMem, old_size < dwBytes ? old_size : dwBytes);
    HeapFree(hHeap, 0, lpMem);
    return grown;
}

BOOL HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
    System& system = System::Current();
    const auto it = system.heap_.find(reinterpret_cast<std::uintptr_t>(lpMem));
    // Looking the pointer up first keeps unknown addresses and blocks already released away from
    // free; they fail with ERROR_INVALID_PARAMETER.
    if (hHeap != kProcessHeap || it == system.heap_.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    system.heap_.erase(it);
    system.ledger.Close(win32::Ledger::Kind::Heap, reinterpret_cast<std::uintptr_t>(lpMem));
    std::free(lpMem);
    return TRUE;
}

SIZE_T HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
    System& system = System::Current();
    const auto it = system.heap_.find(reinterpret_cast<std::uintptr_t>(lpMem));
    if (hHeap != kProcessHeap || it == system.heap_.end()) return static_cast<SIZE_T>(-1);
    return it->second;
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    System& system = System::Current();
    if (lpLibFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = Upper(lpLibFileName);
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // The name is now upper case and without its folder, so "c:\sys\netcfg" ends up as NETCFG.DLL.
    // The installed library's name has to match that form exactly.
    if (name.find('.') == std::string::npos) name += ".DLL";
    for (std::size_t i = 0; i < system.libraries_.size(); ++i) {
        System::Library& library = system.libraries_[i];
        if (library.name != name) continue;
        const std::uintptr_t module = kModuleBase + (i + 1) * kModuleStep;
        ++library.loads;
        // Recorded before RunningCode switches to the library, so the load belongs to the code
        // that asked for it, not to the library itself.
        system.ledger.Open(win32::Ledger::Kind::Library, LoadKey(module, library.loads),
                           "\"" + name + "\"", system.Running());
        // The entry runs on the first load only. The count is already 1 by then, so an entry that
        // loads its own library again does not run a second time.
        if (library.loads == 1 && library.entry) {
            win32::RunningCode running(name);
            library.entry(true);
        }
        return reinterpret_cast<HMODULE>(module);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

namespace {
// A library is mapped while it has loads: a freed one's handle names nothing.
System::Library* LibraryOf(HMODULE module) {
    const auto value = reinterpret_cast<std::uintptr_t>(module);
    System& system = System::Current();
    // Refuses the base, anything below it and values between two modules: 0x10010002 is a ledger
    // key, not a module. For 0x10020000 the index comes to 2 - 1 = 1.
    if (value <= kModuleBase || value % kModuleStep != 0) return nullptr;
    const std::size_t index = (value - kModuleBase) / kModuleStep - 1;
    if (index >= system.libraries_.size() || system.libraries_[index].loads == 0) return nullptr;
    return &system.libraries_[index];
}
}  // namespace

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    const System::Library* library = LibraryOf(hModule);
    if (library == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool win9x = System::Current().platform() == win32::Platform::Win9x;
    for (const win32::Export& e : library->exports) {
        if (lpProcName == nullptr || e.name != lpProcName) continue;
        // Recognised by the function's address, not its name: outside Win9x the export is reported
        // as missing even though the library's table lists it.
        if (e.function == reinterpret_cast<FARPROC>(&OpenVxDHandle) && !win9x) break;
        return e.function;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE hLibModule) {
    System::Library* library = LibraryOf(hLibModule);
    if (library == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    System& system = System::Current();
    // Must come before the count drops, since the key contains it. Frees thus close the latest
    // load first, and a leak report names the earliest loads.
    system.ledger.Close(win32::Ledger::Kind::Library,
                        LoadKey(reinterpret_cast<std::uintptr_t>(hLibModule), library->loads));
    // The count is already zero while the entry runs below, so GetProcAddress on this handle fails
    // from there.
    if (--library->loads != 0) return TRUE;
    // Unmapped with its last free, after its entry has run: what its code opened and still
    // holds has leaked.
    if (library->entry) {
        win32::RunningCode running(library->name);
        library->entry(false);
    }
    system.CheckLeaks(library->name);
    return TRUE;
}

DWORD OpenVxDHandle(HANDLE hSource) {
    System& system = System::Current();
    auto object = system.Find(hSource);
    if (object == nullptr || object->kind != Object::Kind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Each call hands out a new number, 0x10 above the last, even for an event that already has
    // one. Zero is the failure result.
    const std::uint32_t ring0 = system.next_vxd_handle_;
    system.next_vxd_handle_ += 0x10;
    system.vxd_handles_[ring0] = object;
    return ring0;
}
