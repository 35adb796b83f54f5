// An icon resource as a Windows .ico file: one 32-bit image with its alpha channel and the
// AND mask that older shells draw with.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mfc/resources.h"

namespace airtext_rc {

std::vector<std::uint8_t> IcoFile(const IconResource& icon);

}  // namespace airtext_rc
