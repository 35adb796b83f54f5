// Chip work nothing waits for, on a bus whose answers arrive in later completions (airusb): the
// initialise command of the countermeasures, the ad hoc BSSID read at link-up and the power
// management record of a power-source change. Each kind stays due until its request goes out,
// asynchronously and only while no query, set or sequence holds the one request slot; the bus
// layer runs the due work again from its timers.
#pragma once

#include <span>

#include "core/adapter_context.h"

namespace core {

constexpr UCHAR kBackgroundPowerRecord = 0x01;
constexpr UCHAR kBackgroundInitialise = 0x02;
constexpr UCHAR kBackgroundIbssBssid = 0x04;

// No request is in progress: a background request would take the slot from nobody.
bool BackgroundIdle(const AdapterContext* adapter);

// The power management record as the power source asks for it: one word, 1 saves power.
void BuildPowerRecord(const AdapterContext* adapter, UCHAR (&record)[6]);

// Marks `kind` due and sends what is due when the slot is free.
void MakeBackgroundWorkDue(AdapterContext* adapter, UCHAR kind);
// Sends the first due kind whose path is open, when the slot is free.
void RunBackgroundWork(AdapterContext* adapter);
// The answer of the background request in flight (failure and no data when it was abandoned).
void FinishBackgroundWork(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> data);

}  // namespace core
