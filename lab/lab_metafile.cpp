/*
 * Copies the bytes of core::BuiltinMetafile() into a file, opened in binary mode so that none is
 * translated on the way.
 */
#include "lab/lab_metafile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/firmware/builtin_metafile.h"

namespace lab {

int WriteBuiltinMetafile(const std::string& path) {
    const auto bytes = core::BuiltinMetafile();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "airlab: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    // fwrite may leave bytes in the buffer, so a full disk can show up only at fclose; success
    // needs both results.
    const bool closed = std::fclose(f) == 0;
    if (written != bytes.size() || !closed) {
        std::fprintf(stderr, "airlab: writing %s failed: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("%s: %zu bytes, the built-in firmware metafile\n", path.c_str(), bytes.size());
    return 0;
}

}  // namespace lab
