// Michael failures: their report to the framework and the countermeasures that follow two of them
// from one transmitter within 60 seconds.
#pragma once

#include "core/adapter_context.h"

namespace core {

constexpr UINT kMicWindowMs = 60000;
constexpr UINT kMicGraceMs = 100;
constexpr UINT kMicEapolGraceMs = 1;
constexpr ULONG kMicReportBytes = 20;

// Records a failure of the group key (`group_key`) or the pairwise key from `transmitter`,
// indicates it and moves the MIC-failure state.
void ReportMicFailure(AdapterContext* adapter, BOOLEAN group_key, const UCHAR* transmitter);

// The countermeasure timer: ends a window or a countermeasure period, or starts countermeasures.
VOID NTAPI CountermeasureTimerCallback(PVOID system1, PVOID context, PVOID system2, PVOID system3);

// Sets the key length of the four default slots and the pairwise slot to 0.
void InvalidateKeySlots(AdapterContext* adapter);

// Start state of software encryption, once the workspace is built: MIC failures forgotten, each
// key slot's receive state its own, WEP IV from the seed.
void ResetCryptoState(AdapterContext* adapter);

}  // namespace core
