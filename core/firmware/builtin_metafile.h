// The metafile built into the driver: generated at build time from tools/builtin_metafile.toml.
#pragma once

#include <span>

#include "platform/ndis/ndis.h"

namespace core {

std::span<const UCHAR> BuiltinMetafile();

}  // namespace core
