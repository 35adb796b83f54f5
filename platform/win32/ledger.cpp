#include "platform/win32/ledger.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>

// Present when the sanitizer runtime is linked in; it resolves an address to function and line.
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* fmt, char* out_buf,
                                         std::size_t out_buf_size) __attribute__((weak));

namespace win32 {

namespace {

FaultSink& Sink() {
    static FaultSink sink;
    return sink;
}
std::uint64_t g_unsunk = 0;

const char* KindName(Ledger::Kind kind) {
    switch (kind) {
        case Ledger::Kind::Key:
            return "registry key";
        case Ledger::Kind::Handle:
            return "handle";
        case Ledger::Kind::Service:
            return "service handle";
        case Ledger::Kind::Library:
            return "library";
        case Ledger::Kind::Heap:
            return "heap block";
        case Ledger::Kind::Window:
            return "window";
    }
    return "?";
}

// One frame in words: "function file:line" where the sanitizer runtime can say, else the binary
// and offset (for addr2line).
std::string Frame(void* pc) {
    // A return address points past the call; one byte back is the call itself.
    void* call = static_cast<char*>(pc) - 1;
    char text[512] = {};
    if (__sanitizer_symbolize_pc != nullptr) {
        __sanitizer_symbolize_pc(call, "%f %L", text, sizeof text);
        if (text[0] != '\0') return text;
    }
    Dl_info info{};
    if (dladdr(call, &info) == 0 || info.dli_fname == nullptr) {
        std::snprintf(text, sizeof text, "%p", pc);
        return text;
    }
    std::snprintf(
        text, sizeof text, "%s+0x%zx", info.dli_fname,
        static_cast<std::size_t>(static_cast<char*>(call) - static_cast<char*>(info.dli_fbase)));
    return text;
}

// The stand-in's own frames and the standard library's say nothing about who opened a resource.
// The stand-in's tests (tests/platform/) are the program, not the stand-in.
bool OwnFrame(const std::string& frame) {
    if (frame.find("tests/platform/") != std::string::npos) return false;
    return frame.find("platform/win32/") != std::string::npos ||
           frame.find("platform/mfc/") != std::string::npos ||
           frame.find("win32::Ledger") != std::string::npos ||
           frame.find("backtrace") != std::string::npos ||
           frame.find("/usr/include/") != std::string::npos;
}
// Past the test framework's frames there is nothing of the program.
bool Harness(const std::string& frame) {
    return frame.find("testing::") != std::string::npos;
}

}  // namespace

FaultSink SetFaultSink(FaultSink sink) {
    FaultSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

void ReportFault(const std::string& fault) {
    if (Sink()) {
        Sink()(fault);
        return;
    }
    ++g_unsunk;
    std::fprintf(stderr, "Win32 fault: %s\n", fault.c_str());
}

std::uint64_t UnsunkFaults() {
    return g_unsunk;
}

void Ledger::Open(Kind kind, std::uintptr_t value, std::string what, std::string owner) {
    Held held;
    held.what = std::move(what);
    held.owner = std::move(owner);
    held.depth = backtrace(held.frames, kFrames);
    held_[{kind, value}] = std::move(held);
}

void Ledger::Close(Kind kind, std::uintptr_t value) {
    held_.erase({kind, value});
}

void Ledger::Rename(Kind kind, std::uintptr_t value, std::string what) {
    const auto it = held_.find({kind, value});
    if (it != held_.end()) it->second.what = std::move(what);
}

std::vector<std::string> Ledger::TakeLeaks(const std::string* owner) {
    std::vector<std::string> faults;
    for (auto it = held_.begin(); it != held_.end();) {
        const Held& held = it->second;
        if (owner != nullptr && held.owner != *owner) {
            ++it;
            continue;
        }
        std::string fault =
            std::string(KindName(it->first.first)) + " " + held.what + " left open" +
            (held.owner.empty() ? std::string() : " by " + held.owner) + "; opened at";
        int shown = 0;
        for (int i = 0; i < held.depth && shown < 4; ++i) {
            const std::string frame = Frame(held.frames[i]);
            if (Harness(frame)) break;
            if (OwnFrame(frame)) continue;
            fault += (shown == 0 ? " " : " <- ") + frame;
            ++shown;
        }
        faults.push_back(std::move(fault));
        it = held_.erase(it);
    }
    return faults;
}

}  // namespace win32
