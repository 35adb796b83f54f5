// The installed-adapter cases the library also meets on Wine, here on the stand-ins: the same
// keys, the same answers, and nothing left open behind them.
#include "tests/airgate/airgate_bench.h"
#include "tests/airgate/installed_cases.h"

namespace {

win32::Platform PlatformOf(installed::Family family) {
    switch (family) {
        case installed::Family::Win32s:
            return win32::Platform::Win32s;
        case installed::Family::Win9x:
            return win32::Platform::Win9x;
        case installed::Family::Nt4:
            return win32::Platform::Nt4;
        case installed::Family::Win2000:
            break;
    }
    return win32::Platform::Win2000;
}

const installed::Api kApi = {
    MacGetNames,
    MacGetNamesEx,
    MacGetNamesUsingKeys,
    MacFreeNames,
    MacFindFirstMatch,
    MacFindFirstMatchEx,
    MacOpen,
    MacClose,
    MacIoctl,
    MacEventCreate,
    MacEventDestroy,
    MacEventWait,
    MacMemorySize,
    MacMemoryAllocate,
    MacMemoryFree,
    MacMessageCreateQueue,
    MacMessageDestroyQueue,
};

class InstalledTest : public AirgateBench, public ::testing::WithParamInterface<installed::Case> {};

TEST_P(InstalledTest, FindsWhatIsInstalledAndOpensNothing) {
    const installed::Case& c = GetParam();
    system.SetPlatform(PlatformOf(c.family));
    for (const installed::Key& key : c.keys) {
        vm::RegKey* created = machine.registry().Create("HKLM\\" + key.path);
        for (const installed::Value& value : key.values)
            created->SetValue(value.name, vm::RegValue::StringUtf8(value.text));
    }
    installed::Run(c, kApi, [](const std::string& fault) { ADD_FAILURE() << fault; });
    EXPECT_EQ(system.OpenHandles(), 0u);
    EXPECT_EQ(system.OpenKeys(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Airgate, InstalledTest, ::testing::ValuesIn(installed::Cases()),
                         [](const auto& param_info) {
                             return std::string(param_info.param.version);
                         });

}  // namespace
