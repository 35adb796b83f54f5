// airtext, the resource library of the applets ("AIRTEXT.DLL"): every dialog template, string,
// icon and menu they load, by identifier (resource_ids.h).
#pragma once

#include "platform/airtext/resource_ids.h"
#include "platform/mfc/resources.h"

namespace airtext {

// The library's file name, as the applets load it.
inline constexpr const char* kFileName = "AIRTEXT.DLL";

// The loaded library.
const ResourceModule& Module();

// The library's export the applets find by name after loading it: the resources.
inline constexpr const char* kResourcesExport = "AirTextResources";
extern "C" const ResourceModule* AirTextResources();

}  // namespace airtext
