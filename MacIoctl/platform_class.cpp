/*
 * Sorts the running Windows into four platform classes from the packed GetVersion number.
 */
#include "MacIoctl/airgate.h"

int ClassifyPlatform() {
    const DWORD version = GetVersion();
    const DWORD major = version & 0xFF;
    if ((version & 0x80000000u) != 0) return major <= 3 ? kPlatformUnsupported : kPlatformWin9x;
    return major < 5 ? kPlatformNt4 : kPlatformWin2000;
}
