// airgate: the driver interface library. Applications find the installed adapters of this system,
// open a channel to one adapter's driver and pass request codes with their buffers to it; a driver
// that offers it can also share an event, a memory block and message queues with them.
//
// Failure is reported as 0 (false, a null list, a zero value), except MacOpen, which returns the
// invalid handle value.
#pragma once

#include <cstdint>

#include "platform/win32/windows.h"

// Platform classes.
constexpr int kPlatformUnsupported = 0;
constexpr int kPlatformWin9x = 1;
constexpr int kPlatformNt4 = 2;
constexpr int kPlatformWin2000 = 4;

int ClassifyPlatform();

// The exported functions: plain C names with the standard Win32 calling convention, so that any
// Windows program can bind to them by name (the export table comes from airgate.def).
extern "C" {

// ---- adapter enumeration -----------------------------------------------------------------------
// A name list is a run of zero-terminated strings: per adapter its device name, its description
// and (Ex forms) its registry key path below HKEY_LOCAL_MACHINE; one empty string ends the list.
// No adapter: a null list and count 0. `size` is the byte length of the list.
char* WINAPI MacGetNames(int* count, int* size);
char* WINAPI MacGetNamesEx(int* count, int* size, bool include_inactive);
// As MacGetNamesEx, with the caller's marker list (strings ended by an empty string) and match
// list (names separated by white space) for this call only; either may be null.
char* WINAPI MacGetNamesUsingKeys(int* count, int* size, bool include_inactive, const char* markers,
                                  const char* matches);
void WINAPI MacFreeNames(char* list);
// The buffers' sizes are given, so that an answer never runs past one: a match that does not fit
// is reported as no match, with the buffers unchanged.
bool WINAPI MacFindFirstMatch(char* name, DWORD name_size);
bool WINAPI MacFindFirstMatchEx(char* name, DWORD name_size, char* description,
                                DWORD description_size, char* key, DWORD key_size,
                                bool include_inactive);

// ---- device open and requests ------------------------------------------------------------------
HANDLE WINAPI MacOpen(const char* device_name, std::uint8_t* flag);
void WINAPI MacClose(const char* device_name, std::uint8_t flag, HANDLE handle);
bool WINAPI MacIoctl(HANDLE handle, DWORD code, void* buffer, DWORD length, DWORD* bytes);

// ---- events, shared memory and message queues --------------------------------------------------
constexpr DWORD OID_AIR_MEMORY_SIZE = 0xFF020201;
constexpr DWORD OID_AIR_MEMORY_ALLOCATE = 0xFF020202;
constexpr DWORD OID_AIR_MEMORY_FREE = 0xFF020203;
constexpr DWORD OID_AIR_QUEUE_REGISTER = 0xFF020301;
constexpr DWORD OID_AIR_QUEUE_UNREGISTER = 0xFF020302;
constexpr DWORD OID_AIR_EVENT_REGISTER = 0xFF020401;
constexpr DWORD OID_AIR_EVENT_UNREGISTER = 0xFF020402;

// u32 application event handle, u32 driver-side reference, u32 reserved, 512-byte event name.
constexpr DWORD kEventRecordSize = 524;
struct EventRecord {
    std::uint8_t bytes[kEventRecordSize];
};

// u32 device handle, the queue's event record at 4, caller value 2 at 0x210, slot count at 0x21C,
// caller value 1 at 0x220, the message area's address at 0x224; the message area from 0x22C.
constexpr DWORD kQueueMessageAreaOffset = 0x22C;
struct MessageQueueRecord {
    std::uint8_t bytes[kQueueMessageAreaOffset];
    // the caller's message area follows
};

bool WINAPI MacEventCreate(HANDLE device, EventRecord* record);
void WINAPI MacEventDestroy(HANDLE device, EventRecord* record);
DWORD WINAPI MacEventWait(EventRecord* record, DWORD timeout_ms);
DWORD WINAPI MacMemorySize(HANDLE device);
DWORD WINAPI MacMemoryAllocate(HANDLE device);
void WINAPI MacMemoryFree(HANDLE device);
MessageQueueRecord* WINAPI MacMessageCreateQueue(HANDLE device, MessageQueueRecord* record,
                                                 DWORD slots, DWORD value1, DWORD value2);
void WINAPI MacMessageDestroyQueue(MessageQueueRecord* record);

}  // extern "C"
