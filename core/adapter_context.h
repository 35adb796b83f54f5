// AdapterContext: the per-adapter driver state, allocated zeroed at Initialize and freed at Halt.
// Each part of the driver owns a group of its fields.
#pragma once

#include "core/chip_codes.h"
#include "core/connection/connection_fields.h"
#include "core/crypto/crypto_fields.h"
#include "core/datapath/datapath_fields.h"
#include "core/firmware/firmware_fields.h"
#include "core/parameters/adapter_parameters.h"
#include "core/reconfigure/reconfigure_fields.h"
#include "core/requests/request_fields.h"
#include "platform/ndis/ndis.h"

namespace core {

struct BusOperations;

// Access gate bits: which chip operations are allowed.
enum AccessGate : USHORT {
    kGateDataPath = 0x01,
    kGateRecordReads = 0x02,
    kGateRecordWrites = 0x04,
    kGateCommands = 0x08,
    kGateAuxReads = 0x10,
    kGateAuxWrites = 0x20,
    kGateAll = 0x3F,
};

// Chip state bits, changed only under the adapter lock.
enum ChipState : UCHAR {
    kChipAwake = 0x01,
    kChipPortDisabling = 0x02,
    kChipQueryInProgress = 0x04,
    kChipSetInProgress = 0x08,
    kChipPumpWake = 0x10,
    kChipActivityPending = 0x3E,
    kChipSleepCapable = 0x80,
};

constexpr ULONG kCryptoWorkspaceSize = 4000;
constexpr ULONG kBssEntrySize = 376;
constexpr ULONG kBssInitialCapacity = 16;
constexpr USHORT kFrameBufferSize = 2372;

struct AdapterContext {
    // ---- lifecycle ----
    NDIS_HANDLE adapter_handle;
    NDIS_HANDLE configuration_handle;
    void* bus;                     // the bus layer's context: BusContext, or UsbBusContext
    const BusOperations* bus_ops;  // what that bus provides (core/bus_operations.h)
    USHORT access_gate;
    UCHAR chip_state;
    NDIS_SPIN_LOCK adapter_lock;
    NDIS_SPIN_LOCK queue_lock;
    NDIS_SPIN_LOCK pump_lock;
    NDIS_SPIN_LOCK crypto_lock;
    UCHAR interrupt_counter;
    UCHAR hang_flag;
    ULONG media_disconnected;
    USHORT link_state;
    UCHAR initial_report;
    LONG link_loss_countdown;
    LONG connect_countdown;
    LONG reset_complete_countdown;
    UCHAR scan_pending;
    NDIS_MINIPORT_TIMER periodic_timer;
    UCHAR periodic_timer_running;
    NDIS_MINIPORT_TIMER sleep_timer;
    NDIS_MINIPORT_TIMER countermeasure_timer;
    ULONG iv_seed;
    UCHAR iv[4];
    UCHAR wpa_template[24];
    UCHAR* bss_list;
    ULONG bss_count;
    ULONG bss_capacity;
    UCHAR* crypto_workspace;
    PVOID bridge_registration;  // Win9x bridge handle, when registered

    // ---- request state ----
    UCHAR query_pending;
    UCHAR set_pending;
    UCHAR private_pending;
    // A bus whose answers arrive later (airusb) carries the reassociation the receive path
    // started on while this is set.
    UCHAR association_pending;
    NDIS_STATUS pending_status;  // completion status of the pending request
    PendingRequest request;

    // ---- step sequences ----
    ULONG StepMarker;
    ULONG SubStep;
    ULONG authentication_mode;  // 802.11: 0 open, 1 shared, 2 automatic
    UCHAR wpa_enabled;
    UCHAR wpa_psk;
    ULONG encryption_status;  // 802.11 encryption status last set
    UCHAR monitor_mode;       // 0 off; 1 entered with the link up; 2 entered with it down

    // ---- parameters ----
    AdapterParameters params;

    // ---- firmware load ----
    FirmwareFields firmware;

    // ---- connection state machine, event dispatch, link and scan status ----
    ConnectionFields connection;
    DataPathFields datapath;
    CryptoFields crypto;

    // ---- run-time reconfiguration ----
    ReconfigureFields reconfigure;
};

}  // namespace core
