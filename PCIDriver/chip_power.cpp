// Chip reset, wake and host-controlled sleep, and the register snapshot.
#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"

namespace airpci {

using namespace core;

namespace {

// At 10 microseconds each, about 20 ms in all.
constexpr ULONG kWakePolls = 2000;
constexpr USHORT kSleepRequestValue = 2;

bool IsPci(const BusContext* bus) {
    return bus->bus_type == kPciBusType;
}

// The state byte is also changed by the sleep timer's callback, so the update is made under the
// lock; the caller must not hold adapter_lock already. Clearing comes first, so a bit named in
// both masks ends up set.
void SetChipBits(AdapterContext* adapter, UCHAR set, UCHAR clear) {
    NdisAcquireSpinLock(&adapter->adapter_lock);
    adapter->chip_state = static_cast<UCHAR>((adapter->chip_state & ~clear) | set);
    NdisReleaseSpinLock(&adapter->adapter_lock);
}

// Non-PCI adapters reach their configuration registers through attribute memory; without a mapped
// window that reaches both of them there is no path to them (see docs/airpci.md).
bool HasConfigurationPath(const BusContext* bus) {
    return IsPci(bus) ||
           (bus->attribute_memory != nullptr && bus->attribute_memory_size > kAttrConfigStatus);
}

}  // namespace

// Writes 0xC5 twice, then the host control value, then 0x45, which differs from 0xC5 only in bit
// 7. Host control is thus set before that bit drops. The stalls between the writes are part of the
// sequence.
void ResetChip(AdapterContext* adapter, UCHAR host_control) {
    const BusContext* bus = BusOf(adapter);
    if (IsPci(bus)) {
        WriteRegister(bus, kRegConfigOption, 0xC5);
        NdisStallExecution(50);
        WriteRegister(bus, kRegConfigOption, 0xC5);
        NdisStallExecution(50);
        WriteRegister(bus, kRegHostControl, host_control);
        NdisStallExecution(50);
        WriteRegister(bus, kRegConfigOption, 0x45);
        return;
    }
    // Returns without a sign to the caller that no reset took place.
    if (!HasConfigurationPath(bus)) return;
    WriteAttributeByte(bus, kAttrConfigOption, 0xC5);
    NdisStallExecution(50);
    WriteAttributeByte(bus, kAttrConfigOption, 0xC5);
    NdisStallExecution(100);
    WriteAttributeByte(bus, kAttrConfigStatus, host_control);
    NdisStallExecution(100);
    WriteAttributeByte(bus, kAttrConfigOption, 0x45);
}

// The same sequence as ResetChip without the host control write, and with 100 microsecond stalls
// on both kinds of bus.
void ResetChipPlain(AdapterContext* adapter) {
    const BusContext* bus = BusOf(adapter);
    if (IsPci(bus)) {
        WriteRegister(bus, kRegConfigOption, 0xC5);
        NdisStallExecution(100);
        WriteRegister(bus, kRegConfigOption, 0xC5);
        NdisStallExecution(100);
        WriteRegister(bus, kRegConfigOption, 0x45);
        return;
    }
    if (!HasConfigurationPath(bus)) return;
    WriteAttributeByte(bus, kAttrConfigOption, 0xC5);
    NdisStallExecution(100);
    WriteAttributeByte(bus, kAttrConfigOption, 0xC5);
    NdisStallExecution(100);
    WriteAttributeByte(bus, kAttrConfigOption, 0x45);
}

// With wait set, returns once the chip is known to be awake or after the polls run out; a timeout
// shows only in kChipAwake staying clear. Without wait, an adapter with a configuration path gets
// the wake write alone and its state bit is not touched.
void WakeChip(AdapterContext* adapter, BOOLEAN wait) {
    const BusContext* bus = BusOf(adapter);
    if (!HasConfigurationPath(bus)) {
        // Nothing can put such a chip to sleep (RefreshPowerState never marks it capable).
        SetChipBits(adapter, kChipAwake, 0);
        return;
    }
    // Sampled before the wake write. Taken later, it could already include the wake interrupt, and
    // the loop would wait for a change that had passed. Testing for inequality also copes with the
    // byte wrapping from 255 to 0.
    const UCHAR counter = adapter->interrupt_counter;
    if (IsPci(bus)) {
        WriteRegister(bus, kRegHostControl, 0);
    } else {
        WriteAttributeByte(bus, kAttrConfigStatus, 0);
    }
    if (!wait) return;
    // The wake event raises an interrupt; the service routine counts it.
    PollEvery10us(kWakePolls, [&] {
        if (adapter->interrupt_counter != counter) {
            SetChipBits(adapter, kChipAwake, 0);
            return true;
        }
        return (adapter->chip_state & kChipAwake) != 0;
    });
}

NDIS_STATUS RefreshPowerState(AdapterContext* adapter) {
    const BusContext* bus = BusOf(adapter);
    // Its record write is the first access of a stop that found the command path closed (the
    // radio off), so the chip may still sleep: wake it before the buffer path is touched.
    if (!(adapter->chip_state & kChipAwake)) WakeChip(adapter, TRUE);
    SetChipBits(adapter, 0, kChipAwake | kChipSleepCapable);
    const UCHAR record[6] = {2,
                             0,
                             static_cast<UCHAR>(kRecordSleepControl & 0xFF),
                             static_cast<UCHAR>(kRecordSleepControl >> 8),
                             3,
                             0};
    if (WriteFrameBuffer(adapter, kRecordSleepControl, 0, record)) {
        // Written without the usual busy check or completion wait; the firmware needs 55 ms. A
        // completion left unacknowledged would make the chip refuse it.
        WriteRegister(bus, kRegEventAck, kEventCommand);
        WriteRegister(bus, kRegParam0, kRecordSleepControl);
        WriteRegister(bus, kRegCommand, kCmdWriteRecord);
        for (int i = 0; i < 5500; ++i) NdisStallExecution(10);
    }
    WriteRegister(bus, kRegEventAck, kEventCommand);
    SetChipBits(adapter, kChipAwake, 0);
    UCHAR capability[504];
    USHORT size = 0;
    const NDIS_STATUS status = ReadConfigRecord(adapter, kRecordSleepCapability, capability, &size);
    if (status == NDIS_STATUS_SUCCESS && size >= 5 && (capability[4] & 0x80) &&
        HasConfigurationPath(bus)) {
        SetChipBits(adapter, kChipSleepCapable, 0);
    }
    return status;
}

// Clears the bit and cancels under one lock, so ArmSleepTimer cannot queue the timer again in
// between. A callback that is already running finds the bit clear and does not put the chip to
// sleep.
BOOLEAN StopSleepTimer(AdapterContext* adapter) {
    NdisAcquireSpinLock(&adapter->adapter_lock);
    adapter->chip_state = static_cast<UCHAR>(adapter->chip_state & ~kChipSleepCapable);
    BOOLEAN found = FALSE;
    NdisMCancelTimer(&adapter->sleep_timer, &found);
    NdisReleaseSpinLock(&adapter->adapter_lock);
    return found;
}

void ArmSleepTimer(AdapterContext* adapter, UINT milliseconds) {
    NdisAcquireSpinLock(&adapter->adapter_lock);
    if (adapter->chip_state & kChipSleepCapable) NdisMSetTimer(&adapter->sleep_timer, milliseconds);
    NdisReleaseSpinLock(&adapter->adapter_lock);
}

VOID NTAPI SleepTimerCallback(PVOID, PVOID context, PVOID, PVOID) {
    auto* adapter = static_cast<AdapterContext*>(context);
    NdisAcquireSpinLock(&adapter->adapter_lock);
    const UCHAR state = adapter->chip_state;
    const bool keep_awake = !(state & kChipSleepCapable) || !(state & kChipAwake) ||
                            (adapter->media_disconnected == 0 && adapter->params.PSMode == 1) ||
                            (state & kChipActivityPending) != 0;
    if (!keep_awake) adapter->chip_state = static_cast<UCHAR>(state & ~kChipAwake);
    NdisReleaseSpinLock(&adapter->adapter_lock);
    if (!keep_awake) WriteRegister(BusOf(adapter), kRegSleepRequest, kSleepRequestValue);
}

NDIS_STATUS SnapshotRegisters(AdapterContext* adapter, USHORT (&snapshot)[kSnapshotWords]) {
    const BusContext* bus = BusOf(adapter);
    // The data registers are never read, so neither buffer path is disturbed.
    static constexpr struct {
        UCHAR word;
        USHORT reg;
    } kOrder[] = {
        {0, kRegCommand},     {1, kRegParam0},       {2, kRegParam1},
        {3, kRegParam2},      {4, kRegStatus},       {5, kRegResp0},
        {6, kRegResp1},       {7, kRegResp2},        {8, kRegInfoFid},
        {9, kRegRxFid},       {10, kRegAllocFid},    {11, kRegTxCompleteFid},
        {12, kRegSelect0},    {13, kRegOffset0},     {15, kRegSelect1},
        {16, kRegOffset1},    {18, kRegEventStatus}, {19, kRegInterruptEnable},
        {20, kRegEventAck},   {21, kRegControl},     {22, kRegAuxPage},
        {23, kRegAuxOffset},  {24, kRegSwSupport0},  {25, kRegSwSupport1},
        {26, kRegSwSupport2},
    };
    // Words 14 and 17 have no entry in the table and keep what the caller put there.
    for (const auto& entry : kOrder) snapshot[entry.word] = ReadRegister(bus, entry.reg);
    return NDIS_STATUS_SUCCESS;
}

}  // namespace airpci
