// Information records from the chip: link status, scan results and tallies. An information record
// is {u16 length in words including the type word, u16 type, data words}; every handler takes the
// record as the bytes the bus layer read and never reads past them, whatever the length word says.
#pragma once

#include <span>

#include "core/adapter_context.h"
#include "core/chip_codes.h"

namespace core {

void HandleLinkStatus(AdapterContext* adapter, std::span<const UCHAR> record);
void HandleScanResults(AdapterContext* adapter, std::span<const UCHAR> record);
void HandleTallies(AdapterContext* adapter, std::span<const UCHAR> record);
// Passes the record to its handler by type; other types are ignored. The bus layer runs its
// transmit pump afterwards.
void RouteInformationRecord(AdapterContext* adapter, std::span<const UCHAR> record);

// Ad hoc (port types 0 and 3): the IBSS's BSSID, which ad hoc data frames carry in address 3, read
// from the chip (the current BSSID record) when a link status reports the link up; port type 3
// reads it as the last step of its port enable. Infrastructure learns its BSSID from the
// association response.
void TakeIbssBssid(AdapterContext* adapter);

// Link status at start: not associated, no scan, empty lists.
void InitializeLinkStatus(AdapterContext* adapter);

}  // namespace core
