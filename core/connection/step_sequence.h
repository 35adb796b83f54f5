// The resumable step runner the connection sequences are written with. A sequence is a table of
// chip operations; the runner starts them in order, returns pending when one pends (airusb), and
// on a re-entry finds the operation named by the sub-step and goes on from its result.
#pragma once

#include "core/adapter_context.h"

namespace core::steps {

// Aux port steps take 1 (enable) or 0 (disable) as operand; an aux write moves the words staged
// in the reconfiguration fields.
enum Operation : ULONG { kCommand = 1, kWrite = 2, kRead = 3, kAuxPort = 4, kAuxWrite = 5 };

constexpr ULONG SubStep(Operation op, USHORT operand) {
    return (static_cast<ULONG>(op) << 16) | operand;
}

struct Step {
    ULONG sub_step;                          // (operation << 16) | command code or record id
    bool (*applies)(const AdapterContext*);  // null: always runs
    // Writes: fills the record buffer (null: a one-word record holding value()). Commands: may set
    // the parameters of the command block.
    void (*build)(AdapterContext*);
    USHORT (*value)(const AdapterContext*);
    ULONG timeout_ms;
    // Takes the operation's status; false ends the sequence with `status`. Null: go on on success.
    bool (*finish)(AdapterContext*, NDIS_STATUS& status);
};

// Runs `steps` from the start (proceed code) or resumes after the operation the sub-step names.
// Returns pending, the status a step ended the sequence with, or success at the end of the table.
NDIS_STATUS Run(AdapterContext* adapter, const Step* steps, ULONG count, NDIS_STATUS status);

template <ULONG N>
NDIS_STATUS Run(AdapterContext* adapter, const Step (&steps)[N], NDIS_STATUS status) {
    return Run(adapter, steps, N, status);
}

// Record buffer helpers. A record is {length in words including the id word, id, data words}.
void BuildOneWord(AdapterContext* adapter, USHORT record_id, USHORT value);
// A counted-text record: length 18, data word 0 = count, then 32 bytes zero padded.
void BuildText(AdapterContext* adapter, USHORT record_id, const UCHAR* text, ULONG count);
// An SSID record (length 18) from the configured SSID; with the "any" rule an SSID spelled
// A, N, Y in any case counts as empty.
void BuildSsid(AdapterContext* adapter, USHORT record_id, bool any_rule);
// Data words of the record last read (bounded by what was actually read).
ULONG ReadWordCount(const AdapterContext* adapter);
USHORT ReadWord(const AdapterContext* adapter, ULONG index);
// Writes the record in the buffer with the chip's record write.
NDIS_STATUS WriteBuiltRecord(AdapterContext* adapter);

// Length of the 8-bit text of a counted string: up to its first zero character.
ULONG TextLength(const CountedString& s);

}  // namespace core::steps
