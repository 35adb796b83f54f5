// The current system's table of open registry keys.
#pragma once

#include "platform/win32/system.h"

namespace win32 {

inline KeyTable& Keys() {
    return System::Current().keys;
}

}  // namespace win32
