// airtray's own resources: only its hidden window, so that the program runs (and can be told to
// stop) without the resource library.
#pragma once

#include "platform/mfc/resources.h"

namespace netstat {

const ResourceModule* ProgramResources();

}  // namespace netstat
