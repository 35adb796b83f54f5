// The enumerations behind the name lists, one per registry layout.
#pragma once

#include <string>

#include "MacIoctl/name_list.h"

namespace airgate {

struct EnumerateOptions {
    bool with_keys = false;  // triples with the key path
    bool open_test = true;   // list only adapters whose device opens
};

void EnumerateClassKey(const std::string& class_key, NameList& list,
                       const EnumerateOptions& options);
void EnumerateNt4Cards(NameList& list, const EnumerateOptions& options);
void EnumerateBridgeAdapters(NameList& list, const EnumerateOptions& options);

}  // namespace airgate
