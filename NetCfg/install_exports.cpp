#include "NetCfg/install_exports.h"

#include <array>
#include <cstring>
#include <string_view>

using namespace netcfg;

namespace {

constexpr DWORD kSetupFlags = 3;
// Preset for the library's outcome: being non-zero, it keeps the review from running when the
// library writes no outcome.
constexpr DWORD kNoOutcome = 0xBAD;
// Each component text is widened into a buffer of this many wide characters.
constexpr std::size_t kWideChars = 260;

using WideText = std::array<WCHAR, kWideChars>;
// The setup library's functions, with the standard convention of a system library.
using InstallFunction = DWORD(WINAPI*)(const void*, const WCHAR*, const WCHAR*, const WCHAR*,
                                       const WCHAR*, DWORD, DWORD*);
using RemoveFunction = DWORD(WINAPI*)(const void*, const WCHAR*, DWORD, DWORD*);
using ReviewFunction = DWORD(WINAPI*)(const void*, DWORD);
// What a looked-up function is cast through to its real type.
using AnyFunction = void (*)();

// Each 8-bit code becomes one 16-bit code; a text beyond the buffer is cut to fit.
WideText Widen(std::string_view text) {
    WideText wide{};
    // At most 259 characters are copied, so the zero-filled array always ends in a terminator.
    // Going through unsigned char prevents sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (std::size_t i = 0; i < text.size() && i + 1 < kWideChars; ++i)
        wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    return wide;
}

bool RunningWin9x() {
    return (GetVersion() & 0x80000000u) != 0;
}

// Loads the setup library and looks up `action` and the review function; the status to return
// when that fails, else 0.
DWORD LoadSetupLibrary(const char* action, HMODULE& library, FARPROC& function,
                       ReviewFunction& review) {
    library = LoadLibraryA("NETCFG.DLL");
    if (library == nullptr) return kNoSetupLibrary;
    function = GetProcAddress(library, action);
    review = reinterpret_cast<ReviewFunction>(
        reinterpret_cast<AnyFunction>(GetProcAddress(library, "NetSetupReviewBindings")));
    if (function == nullptr || review == nullptr) {
        FreeLibrary(library);
        return kSetupLibraryLacks;
    }
    return 0;
}

}  // namespace

extern "C" DWORD WINAPI InstallAndBindAdapter(const void* parent, DWORD, const char* text, DWORD) {
    if (RunningWin9x()) return kWrongSystem;
    if (text == nullptr || *text == '\0') return kMissingText;
    HMODULE library = nullptr;
    FARPROC function = nullptr;
    ReviewFunction review = nullptr;
    if (const DWORD failed =
            LoadSetupLibrary("NetSetupComponentInstall", library, function, review))
        return failed;
    const std::string_view whole(text);
    const std::size_t space = whole.rfind(' ');
    const WideText component =
        Widen(space == std::string_view::npos ? whole : whole.substr(space + 1));
    const WideText infId =
        Widen(space == std::string_view::npos ? std::string_view() : whole.substr(0, space));
    const WideText empty{};
    DWORD outcome = kNoOutcome;
    const DWORD result = reinterpret_cast<InstallFunction>(reinterpret_cast<AnyFunction>(function))(
        parent, component.data(), infId.data(), empty.data(), empty.data(), kSetupFlags, &outcome);
    if (result == 0 && outcome == 0) review(parent, 0);
    FreeLibrary(library);
    return result;
}

extern "C" DWORD WINAPI RemoveAndUnbindAdapter(const void* parent, DWORD, const char* text, DWORD) {
    if (RunningWin9x()) return kWrongSystem;
    if (text == nullptr || *text == '\0') return kMissingText;
    HMODULE library = nullptr;
    FARPROC function = nullptr;
    ReviewFunction review = nullptr;
    if (const DWORD failed = LoadSetupLibrary("NetSetupComponentRemove", library, function, review))
        return failed;
    const WideText component = Widen(text);
    DWORD outcome = kNoOutcome;
    const DWORD result = reinterpret_cast<RemoveFunction>(reinterpret_cast<AnyFunction>(function))(
        parent, component.data(), kSetupFlags, &outcome);
    if (result == 0 && outcome == 0) review(parent, 0);
    FreeLibrary(library);
    return result;
}
