// airtray's own resources on Windows are the program's module (airtray.rc).
#include "NetStat/program_resources.h"

namespace netstat {

const ResourceModule* ProgramResources() {
    return mfc::ResourcesOf(GetModuleHandleA(nullptr));
}

}  // namespace netstat
