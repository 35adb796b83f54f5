// Events, named mutexes, waits and the clock, all on the machine's virtual time.
#include "platform/win32/objects.h"

using win32::EventObject;
using win32::System;
using Object = win32::System::Object;

namespace {

// How long an endless wait runs before it is taken for one that never ends: a fault, after
// which the call fails so that the test can end.
constexpr vm::Nanoseconds kLongestWait = 24ull * 3600 * vm::kSecond;

// Shared by the named object kinds. An existing object of the same kind gets another handle, and
// `make` is not run, so the caller's initial state or ownership has no effect on it. An empty name
// always makes a new object.
HANDLE OpenOrCreate(std::u16string name, Object::Kind kind,
                    const std::function<std::shared_ptr<Object>()>& make) {
    System& system = System::Current();
    if (!name.empty()) {
        if (auto existing = system.FindNamed(name)) {
            // Events and mutexes share one namespace, so a name taken by the other kind cannot be
            // used.
            if (existing->kind != kind) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            // The call still succeeds; the last error is the caller's only sign that the object
            // was there before.
            SetLastError(ERROR_ALREADY_EXISTS);
            return system.AddHandle(existing);
        }
    }
    auto object = make();
    // The label must be set before AddHandle, which copies it into the ledger's description for
    // leak reports.
    object->label = win32::Narrow(name);
    if (!name.empty()) system.Name(name, object);
    // Clears any older code, so that a leftover ERROR_ALREADY_EXISTS is not taken for this call's
    // answer.
    SetLastError(ERROR_SUCCESS);
    return system.AddHandle(std::move(object));
}

// Unlike creation, this reports a name of the wrong kind as not found. Unnamed objects can never
// be opened this way.
HANDLE OpenExisting(const std::u16string& name, Object::Kind kind) {
    System& system = System::Current();
    auto existing = name.empty() ? nullptr : system.FindNamed(name);
    if (existing == nullptr || existing->kind != kind) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return system.AddHandle(existing);
}

// Null covers both an unknown handle and an object that is no event, so callers need one check
// only.
std::shared_ptr<EventObject> EventHandle(HANDLE handle) {
    auto object = System::Current().Find(handle);
    return object == nullptr || object->kind != Object::Kind::Event ? nullptr : object->event;
}

std::u16string NameOf(LPCSTR name) {
    return name == nullptr ? std::u16string() : win32::Widen(name);
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    return OpenOrCreate(NameOf(lpName), Object::Kind::Event, [&] {
        auto object = std::make_shared<Object>(Object::Kind::Event);
        object->event =
            std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE);
        return object;
    });
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR lpName) {
    return OpenExisting(NameOf(lpName), Object::Kind::Event);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
    return OpenExisting(lpName == nullptr ? std::u16string() : std::u16string(lpName),
                        Object::Kind::Event);
}

BOOL SetEvent(HANDLE hEvent) {
    auto event = EventHandle(hEvent);
    if (event == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    auto event = EventHandle(hEvent);
    if (event == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Reset();
    return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    HANDLE handle = OpenOrCreate(NameOf(lpName), Object::Kind::Mutex, [&] {
        auto object = std::make_shared<Object>(Object::Kind::Mutex);
        // `owned` is a recursion count, not a flag: creation with ownership starts it at 1, each
        // wait adds one and each release takes one away.
        object->owned = bInitialOwner ? 1 : 0;
        return object;
    });
    return handle;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR lpName) {
    return OpenExisting(NameOf(lpName), Object::Kind::Mutex);
}

BOOL ReleaseMutex(HANDLE hMutex) {
    auto object = System::Current().Find(hMutex);
    if (object == nullptr || object->kind != Object::Kind::Mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Created owned and waited for once, the mutex stands at 2: two releases succeed and a third
    // gets ERROR_NOT_OWNER.
    if (object->owned == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    --object->owned;
    return TRUE;
}

// Waiting drives the machine: virtual time runs until the object is ready or the limit is reached.
// `object` is a shared pointer, so it stays valid even if its handle is closed while the machine
// runs.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    System& system = System::Current();
    auto object = system.Find(hHandle);
    if (object == nullptr || object->kind == Object::Kind::File) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (object->kind == Object::Kind::Mutex) {
        // The process has one thread, which may own the mutex any number of times.
        ++object->owned;
        return WAIT_OBJECT_0;
    }
    // Only looks at the signal and does not consume it, as the condition may be evaluated many
    // times during the run.
    auto ready = [&] {
        return object->kind == Object::Kind::Event ? object->event->signalled() : object->ended;
    };
    const bool endless = dwMilliseconds == INFINITE;
    const vm::Nanoseconds limit = endless ? kLongestWait : dwMilliseconds * vm::kMillisecond;
    if (!system.machine().RunUntil(ready, limit)) {
        // A finite wait that runs out is an ordinary result, so it reports no fault and leaves the
        // last error alone.
        if (!endless) return WAIT_TIMEOUT;
        const char* what = object->kind == Object::Kind::Event ? "event" : "process";
        system.Fault(std::string("WaitForSingleObject(INFINITE) waits for ever: ") + what +
                     (object->label.empty() ? "" : " \"" + object->label + "\"") +
                     " not signalled in a day");
        SetLastError(ERROR_TIMEOUT);
        return WAIT_FAILED;
    }
    // Consumes the signal once the wait has succeeded: an auto-reset event goes back to
    // unsignalled, a manual-reset one stays set.
    if (object->kind == Object::Kind::Event) object->event->Take();
    return WAIT_OBJECT_0;
}

// Runs the machine for the given span, so its work goes on while the program sleeps.
VOID Sleep(DWORD dwMilliseconds) {
    System::Current().machine().RunFor(dwMilliseconds * vm::kMillisecond);
}

// Virtual milliseconds, rounded down. The cast keeps 32 bits, so the count wraps to zero after
// 4,294,967,296 ms, about 49.7 days; callers should compare ticks by unsigned difference.
DWORD GetTickCount() {
    return static_cast<DWORD>(System::Current().machine().Now() / vm::kMillisecond);
}
