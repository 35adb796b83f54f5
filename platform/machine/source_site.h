// Where a call was made, for leak reports that name an allocation's site: the caller's file and
// line, taken by a default argument. The compilers' builtins are used because clang 14 with the
// distribution's standard library has no std::source_location.
#pragma once

namespace vm {

struct SourceSite {
    const char* file;
    unsigned line;

    // As a default argument, gives the site of the call that used the default.
    static constexpr SourceSite Here(const char* file = __builtin_FILE(),
                                     unsigned line = __builtin_LINE()) {
        return {file, line};
    }
};

}  // namespace vm
