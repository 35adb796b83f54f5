/*
 * Keeps faults in the order they were added and turns them into messages at the end. Unexpected
 * compares the entries with the kinds named as expected, and Report passes its lines to one sink
 * shared by all books.
 */
#include "platform/machine/fault_book.h"

namespace vm {

namespace {
FaultBook::Sink g_sink = nullptr;
}

const char* FaultKindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::kLevel:
            return "level";
        case FaultKind::kSerialization:
            return "serialization";
        case FaultKind::kCompletion:
            return "completion";
        case FaultKind::kIndication:
            return "indication";
        case FaultKind::kTimer:
            return "timer";
        case FaultKind::kSpinLock:
            return "spin lock";
        case FaultKind::kLeak:
            return "leak";
        case FaultKind::kMemory:
            return "memory";
        case FaultKind::kHandle:
            return "handle";
        case FaultKind::kUsb:
            return "usb";
        case FaultKind::kDeadlock:
            return "deadlock";
        case FaultKind::kMisuse:
            return "misuse";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

// The caller can keep the returned sink to install it again later; null turns delivery off.
FaultBook::Sink FaultBook::SetSink(Sink sink) {
    const Sink previous = g_sink;
    g_sink = sink;
    return previous;
}

void FaultBook::Add(FaultKind kind, std::string source, std::string text) {
    entries_.push_back(FaultEntry{kind, std::move(source), std::move(text)});
}

std::size_t FaultBook::CountOf(FaultKind kind) const {
    std::size_t n = 0;
    for (const FaultEntry& e : entries_) n += e.kind == kind ? 1 : 0;
    return n;
}

std::vector<std::string> FaultBook::Unexpected() const {
    std::vector<std::string> out;
    for (const FaultEntry& e : entries_) {
        if (!Expected(e.kind))
            out.push_back(e.source + ": " + e.text + " [" + FaultKindName(e.kind) + "]");
    }
    // An expected kind silences any number of its faults above, but none at all yields a line
    // here.
    for (FaultKind kind : expected_) {
        if (CountOf(kind) == 0)
            out.push_back(std::string("expected a ") + FaultKindName(kind) +
                          " fault, and none happened");
    }
    return out;
}

void FaultBook::Report() {
    if (reported_) return;
    // Set before the sink is checked, so a report with no sink installed still uses up the one
    // delivery.
    reported_ = true;
    if (g_sink == nullptr) return;
    for (const std::string& what : Unexpected()) g_sink(what);
}

}  // namespace vm
