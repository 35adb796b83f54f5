// The connection and configuration sequences: bring-up, static configuration, WEP keys, port
// enable and disable, association. Step functions follow one convention: the proceed code starts
// them, pending (0x103) returns at once, any other status is the result of the chip operation the
// previous call started (connection.sub_step names it); they return pending while an operation is
// outstanding, otherwise their final status with StepMarker at the finished value.
#pragma once

#include "core/adapter_context.h"
#include "core/connection/media_status.h"
#include "core/keytext/pass_phrase_keys.h"

namespace core {

enum StepMarkerValue : USHORT {
    kMarkStartMac = 1,
    kMarkStopMac = 2,
    kMarkEnablePort = 0x14,
    kMarkConfigureStatic = 0x15,
    kMarkKeyLast = 0x24,
    kMarkKeyDerived = 0x25,
    kMarkKeyId = 0x26,
    kMarkLoadKeys = 0x33,
    kMarkStartMacDone = 0x101,
    kMarkStopMacDone = 0x102,
    kMarkBusReopened = 0x105,  // restart point of power-up and radio-on requests
    kMarkEnablePortDone = 0x114,
    kMarkConfigureStaticDone = 0x115,
    kMarkBringUpDone = 0x116,
    kMarkAssociateDone = 0x12F,
    kMarkLoadKeysDone = 0x133,
    kMarkDisassociateDone = 0x135,
};

NDIS_STATUS BringUpAdapter(AdapterContext* adapter, NDIS_STATUS status, UCHAR wait);
NDIS_STATUS ConfigureStatic(AdapterContext* adapter, NDIS_STATUS status);
NDIS_STATUS LoadWepKeys(AdapterContext* adapter, NDIS_STATUS status);
NDIS_STATUS EnablePort(AdapterContext* adapter, NDIS_STATUS status);
NDIS_STATUS DisablePort(AdapterContext* adapter, NDIS_STATUS status, UCHAR wait);
NDIS_STATUS Disassociate(AdapterContext* adapter, NDIS_STATUS status);
NDIS_STATUS Associate(AdapterContext* adapter, NDIS_STATUS status, ULONG ssid_length,
                      const UCHAR* ssid);
NDIS_STATUS ReassociateWpa(AdapterContext* adapter, NDIS_STATUS status, UCHAR wait);
NDIS_STATUS SelectWpaCiphers(AdapterContext* adapter);

// Plain writers.
NDIS_STATUS WriteWepFlags(AdapterContext* adapter);
NDIS_STATUS WriteDefaultKeyId(AdapterContext* adapter, UCHAR slot);
NDIS_STATUS WriteDefaultKey(AdapterContext* adapter, UCHAR slot, const UCHAR* key, ULONG length);

// Key-presence record value: bit n set when slot n holds a key.
USHORT KeyPresence(const AdapterContext* adapter);

}  // namespace core
