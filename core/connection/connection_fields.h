// The connection, event and link-status fields of the AdapterContext.
#pragma once

#include "core/chip_operations.h"
#include "platform/ndis/ndis.h"

namespace core {

constexpr ULONG kRecordBufferBytes = 504;
constexpr ULONG kKeySlotBytes = 32;
constexpr ULONG kKeySlotValidByte = 15;
constexpr ULONG kKeyMaterialBytes = 220;
constexpr ULONG kSelectedBssBytes = 376;
constexpr ULONG kAssociationInfoBytes = 168;
constexpr ULONG kScanSlotBytes = 64;
constexpr ULONG kScanSlots = 32;
constexpr ULONG kTallyCounters = 44;
constexpr ULONG kFirmwareNameBytes = 32;

struct ConnectionFields {
    // Position of the running step sequence: (operation << 16) | operand of the chip operation it
    // started last. Kept apart from the context's SubStep, which the chip operations below a
    // sequence (StartMacPort, ReopenBus) reset to 0 while it runs.
    ULONG sub_step;
    // Where BringUpAdapter stands, so a re-entry finds the nested sequence even when a chip
    // operation below it has parked StepMarker elsewhere.
    USHORT bring_up_stage;
    UCHAR wait;            // wait flag of the running sequence, handed to every chip operation
    CommandBlock command;  // the outstanding command (kept across a pending return)
    USHORT record_size;    // size the last record read reported
    UCHAR record[kRecordBufferBytes];  // records read and written by the sequences

    // Identity and capabilities read by ConfigureStatic.
    USHORT firmware_level;
    USHORT identity_words[4];  // primary interface word 4; download buffer words 0..2 (page,
                               // offset, length)
    ULONG firmware_version;
    UCHAR firmware_name[kFirmwareNameBytes + 1];
    UCHAR serial_number[12];
    UCHAR regulatory_domain;
    USHORT channel_mask;
    UCHAR phy_type;
    USHORT signal_offset;
    UCHAR permanent_address[6];
    UCHAR current_address[6];
    UCHAR privacy_capable;

    // WEP keys.
    UCHAR key_slots[4][kKeySlotBytes];  // key bytes from 0, valid byte at kKeySlotValidByte
    UCHAR key_cursor;
    UCHAR keys_prepared;
    UCHAR key_material[kKeyMaterialBytes];
    UCHAR mode_m_block[12];
    UCHAR encryption_seen;

    // Association.
    UCHAR wpa_element_missing;
    UCHAR selected_bss[kSelectedBssBytes];
    UCHAR association_info[kAssociationInfoBytes];
    UCHAR current_bssid[6];

    // Background chip work (background_work.h): the kinds still to send, the one in flight.
    UCHAR background_due;
    UCHAR background_pending;

    // Link, scan and statistics status.
    USHORT scan_count;
    UCHAR scan_list[kScanSlots][kScanSlotBytes];
    ULONG tallies[kTallyCounters];
    LONG last_rssi;           // dBm, from the last signal query
    ULONG undecryptable;      // frames the driver failed to decrypt
    ULONG malformed_records;  // information records too short or inconsistent to use
};

}  // namespace core
