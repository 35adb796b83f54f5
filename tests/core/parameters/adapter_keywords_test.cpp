// The adapter keyword table end to end: registry values in, AdapterParameters out, with the
// derived values, the network address override and the ProfileID split.
#include "core/parameters/adapter_keywords.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/parameters/parameter_fixture.h"

namespace {

using core::AdapterParameters;
using ndis::RecordKind;

class ParameterKeywordsTest : public ParameterTest {
  protected:
    NDIS_STATUS Load() { return core::LoadAdapterParameters(handle(), handle(), params); }
    void TearDown() override {
        core::FreeAdapterParameters(params);
        EXPECT_EQ(host.OutstandingAllocations(), 0u);
        ParameterTest::TearDown();
    }
    AdapterParameters params{};
};

// Every integer keyword as the table gives it: default, and what the lowest and highest 32-bit
// values are stored as (after the derived values are applied).
struct IntegerKeyword {
    const char* keyword;
    std::function<ULONG(const AdapterParameters&)> field;
    ULONG by_default;
    ULONG from_zero;
    ULONG from_max;
};

#define FIELD_OF(member) [](const AdapterParameters& p) { return static_cast<ULONG>(p.member); }

const IntegerKeyword kIntegerKeywords[] = {
    {"RunningWin9X", FIELD_OF(RunningWin9X), 0, 0, 1},
    {"APDensity", FIELD_OF(APDensity), 1, 1, 3},
    {"DSChannel", FIELD_OF(DSChannel), 11, 1, 14},
    {"DSFreq", FIELD_OF(DSFreq), 0, 0, 5995000},
    {"NetworkType", FIELD_OF(NetworkType), 1, 0, 3},
    {"RTSThresh", FIELD_OF(RTSThresh), 2432, 0, 2432},
    {"FragThresh", FIELD_OF(FragThresh), 2432, 256, 2432},
    {"TxRate", FIELD_OF(TxRate), 15, 1, 15},
    {"PSMode", FIELD_OF(PSMode), 1, 1, 3},
    {"WepReq", FIELD_OF(WepReq), 0, 0, 6},
    {"DefaultKeyId", FIELD_OF(DefaultKeyId), 0, 0, 0},  // 1 -> slot 0, 5 -> slot 0 (see docs)
    {"ATIMWindow", FIELD_OF(ATIMWindow), 0, 0, 65535},
    {"ListenInterval", FIELD_OF(ListenInterval), 3, 0, 77},
    {"AuthentAlg", FIELD_OF(AuthentAlg), 65535, 0, 65535},
    {"DecryptInDriver", FIELD_OF(DecryptInDriver), 1, 0, 1},
    {"EncryptInDriver", FIELD_OF(EncryptInDriver), 1, 0, 1},
    {"WEPFactor", FIELD_OF(WEPFactor), 0, 0, 0x60},  // kept in its flag-bit form
    {"PreambleMode", FIELD_OF(PreambleMode), 1, 0, 3},
    {"UseAuxPortPatch", FIELD_OF(UseAuxPortPatch), 0, 0, 1},
    {"EnableRadio", FIELD_OF(EnableRadio), 1, 0, 255},
    {"BeaconPeriod", FIELD_OF(BeaconPeriod), 100, 100, 1000},
    {"BasicRates", FIELD_OF(BasicRates), 15, 1, 15},
    {"SupportedRates", FIELD_OF(SupportedRates), 15, 1, 15},
    {"NumAllocRxBufs", FIELD_OF(NumAllocRxBufs), 3, 1, 10},
    {"NumAllocTxBufs", FIELD_OF(NumAllocTxBufs), 4, 1, 4},
    {"PDwellTime", FIELD_OF(PDwellTime), 0, 0, 2000},
    {"11dMode", FIELD_OF(Mode11d), 0, 0, 2},
    {"MonitorModeFlags", FIELD_OF(MonitorModeFlags), 0, 0, 0xFFFFFFFF},
    {"LoadFirmware", FIELD_OF(LoadFirmware), 0, 0, 1},
    {"PlatformID", FIELD_OF(PlatformID), 0, 0, 36863},
};

TEST_F(ParameterKeywordsTest, EveryIntegerKeywordHasItsDefaultAndRange) {
    struct Pass {
        const char* name;
        std::optional<ULONG> stored;
        ULONG IntegerKeyword::*expected;
    };
    const Pass passes[] = {{"nothing stored", std::nullopt, &IntegerKeyword::by_default},
                           {"all zero", 0u, &IntegerKeyword::from_zero},
                           {"all ones", 0xFFFFFFFFu, &IntegerKeyword::from_max}};
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.name);
        for (const auto& k : kIntegerKeywords) {
            if (pass.stored) {
                key->SetValue(k.keyword, vm::RegValue::Dword(*pass.stored));
            } else {
                key->DeleteValue(k.keyword);
            }
        }
        ASSERT_EQ(Load(), NDIS_STATUS_SUCCESS);
        for (const auto& k : kIntegerKeywords)
            EXPECT_EQ(k.field(params), k.*pass.expected) << k.keyword;
        core::FreeAdapterParameters(params);
    }
}

TEST_F(ParameterKeywordsTest, NothingStoredGivesTheDefaults) {
    ASSERT_EQ(Load(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(NarrowText(params.SSID), "ANY");
    EXPECT_EQ(NarrowText(params.StationName), "VELOR-STATION");
    EXPECT_EQ(NarrowText(params.VendorDesc), "IEEE 802.11b Tessavo PC Card");
    EXPECT_EQ(Wide(params.PrimFileName), u"metafile.hex");
    EXPECT_EQ(Wide(params.SecFileName), u"metafile.hex");
    for (const auto* s : {&params.DefaultKeys, &params.ProfileID, &params.EsarHpsSap}) {
        EXPECT_EQ(s->Length, 1u);  // one zero character: counts as absent
        EXPECT_EQ(NarrowText(*s), "");
    }
    EXPECT_EQ(params.port_type, 1u);
    EXPECT_EQ(params.transmit_key_index, 0);
    EXPECT_EQ(params.key_length, 5);
    EXPECT_EQ(params.exclude_unencrypted, 0);
    EXPECT_EQ(params.iv_change_interval, 1);
    EXPECT_EQ(std::to_array(params.network_address), (std::array<UCHAR, 6>{}));
    EXPECT_EQ(params.profile_area_length, 0);
    EXPECT_EQ(params.scrambled_key_text_length, 0);
    EXPECT_EQ(params.scrambled_key_text[0], 0);
    EXPECT_EQ(host.CountOf(RecordKind::ErrorLog), 0u);
}

struct DerivedCase {
    const char* name;
    std::vector<std::pair<const char*, vm::RegValue>> stored;
    std::function<void(const AdapterParameters&)> check;
};

TEST_F(ParameterKeywordsTest, StoredValuesAndTheirDerivedValues) {
    using V = vm::RegValue;
    const DerivedCase cases[] = {
        {"FragThresh 100",
         {{"FragThresh", V::Dword(100)}},
         [](const auto& p) { EXPECT_EQ(p.FragThresh, 256u); }},
        {"DSChannel 0",
         {{"DSChannel", V::Dword(0)}},
         [](const auto& p) { EXPECT_EQ(p.DSChannel, 1u); }},
        {"MonitorModeFlags as hex text",
         {{"MonitorModeFlags", V::String(u"FFFFFFFF")}},
         [](const auto& p) { EXPECT_EQ(p.MonitorModeFlags, 0xFFFFFFFFu); }},
        {"numbers as decimal text",
         {{"RTSThresh", V::String(u"500")}, {"PSMode", V::String(u"2")}},
         [](const auto& p) {
             EXPECT_EQ(p.RTSThresh, 500u);
             EXPECT_EQ(p.PSMode, 2);
         }},
        {"NetworkType 0",
         {{"NetworkType", V::Dword(0)}},
         [](const auto& p) {
             EXPECT_EQ(p.NetworkType, 0);
             EXPECT_EQ(p.port_type, 0u);
         }},
        {"NetworkType 2",
         {{"NetworkType", V::Dword(2)}},
         [](const auto& p) {
             EXPECT_EQ(p.NetworkType, 3);
             EXPECT_EQ(p.port_type, 3u);
         }},
        {"DSFreq on channel 6",
         {{"DSChannel", V::Dword(3)}, {"DSFreq", V::Dword(2437000)}},
         [](const auto& p) { EXPECT_EQ(p.DSChannel, 6u); }},
        {"DSFreq on channel 14",
         {{"DSFreq", V::Dword(2484000)}},
         [](const auto& p) { EXPECT_EQ(p.DSChannel, 14u); }},
        {"DSFreq between channels",
         {{"DSChannel", V::Dword(3)}, {"DSFreq", V::Dword(2440000)}},
         [](const auto& p) {
             EXPECT_EQ(p.DSChannel, 3u);
             EXPECT_EQ(p.DSFreq, 2440000u);
         }},
        {"WepReq 6",
         {{"WepReq", V::Dword(6)}},
         [](const auto& p) {
             EXPECT_EQ(p.key_length, 13);
             EXPECT_EQ(p.exclude_unencrypted, 6);
         }},
        {"WepReq 4",
         {{"WepReq", V::Dword(4)}},
         [](const auto& p) {
             EXPECT_EQ(p.key_length, 5);
             EXPECT_EQ(p.exclude_unencrypted, 4);
         }},
        {"WEPFactor 1",
         {{"WEPFactor", V::Dword(1)}},
         [](const auto& p) {
             EXPECT_EQ(p.WEPFactor, 0x20);
             EXPECT_EQ(p.iv_change_interval, 10);
         }},
        {"WEPFactor 2",
         {{"WEPFactor", V::Dword(2)}},
         [](const auto& p) {
             EXPECT_EQ(p.WEPFactor, 0x40);
             EXPECT_EQ(p.iv_change_interval, 50);
         }},
        {"WEPFactor 3",
         {{"WEPFactor", V::Dword(3)}},
         [](const auto& p) {
             EXPECT_EQ(p.WEPFactor, 0x60);
             EXPECT_EQ(p.iv_change_interval, 100);
         }},
        {"DefaultKeyId 4",
         {{"DefaultKeyId", V::Dword(4)}},
         [](const auto& p) {
             EXPECT_EQ(p.transmit_key_index, 3);
             EXPECT_EQ(core::TransmitKeySlot(p), 3);
         }},
        {"DefaultKeyId 5 names no slot",
         {{"DefaultKeyId", V::Dword(5)}},
         [](const auto& p) {
             EXPECT_EQ(p.transmit_key_index, 0);
             EXPECT_EQ(p.DefaultKeyId, 0);
             EXPECT_EQ(core::TransmitKeySlot(p), 0);
         }},
        {"SSID as a multi-string",
         {{"SSID", V::MultiString({u"lab-net"})}},
         [](const auto& p) { EXPECT_EQ(NarrowText(p.SSID), "lab-net"); }},
        {"long SSID kept whole",
         {{"SSID", V::String(std::u16string(300, u's'))}},
         [](const auto& p) { EXPECT_EQ(Narrow(p.SSID), std::string(300, 's')); }},
        {"firmware file names stay UTF-16",
         {{"PrimFileName", V::String(u"prim.hex")}},
         [](const auto& p) {
             EXPECT_EQ(Wide(p.PrimFileName), u"prim.hex");
             EXPECT_EQ(Wide(p.SecFileName), u"metafile.hex");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [keyword, value] : c.stored) key->SetValue(keyword, value);
        ASSERT_EQ(Load(), NDIS_STATUS_SUCCESS);
        c.check(params);
        core::FreeAdapterParameters(params);
        for (const auto& [keyword, value] : c.stored) key->DeleteValue(keyword);
    }
}

TEST_F(ParameterKeywordsTest, EightBitFrameworkStringsFillNarrowAndWideFields) {
    adapter->config.ansi_configuration_strings = true;
    key->SetValue("StationName", vm::RegValue::String(u"bench"));
    key->SetValue("SecFileName", vm::RegValue::String(u"sec.hex"));
    ASSERT_EQ(Load(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Narrow(params.StationName), "bench");
    EXPECT_EQ(Wide(params.SecFileName), u"sec.hex");
    EXPECT_EQ(Wide(params.PrimFileName), u"metafile.hex");  // the default is always UTF-16
}

TEST_F(ParameterKeywordsTest, ProfileIdSplitsIntoProfileAreaAndScrambledKeyText) {
    struct SplitCase {
        std::size_t length;
        std::size_t area;
        std::size_t key_text;
    };
    for (const SplitCase c : {SplitCase{5, 5, 0}, SplitCase{128, 128, 0}, SplitCase{236, 128, 108},
                              SplitCase{348, 128, 220}, SplitCase{400, 128, 220}}) {
        SCOPED_TRACE(c.length);
        std::u16string stored;
        for (std::size_t n = 0; n < c.length; ++n)
            stored.push_back(static_cast<char16_t>(u'A' + n % 26));
        key->SetValue("ProfileID", vm::RegValue::String(stored));
        ASSERT_EQ(Load(), NDIS_STATUS_SUCCESS);
        const std::string text(stored.begin(), stored.end());
        EXPECT_EQ(Narrow(params.ProfileID), text);
        EXPECT_EQ(params.profile_area_length, c.area);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(params.profile_area), c.area),
                  text.substr(0, c.area));
        EXPECT_EQ(params.scrambled_key_text_length, c.key_text);
        EXPECT_EQ(reinterpret_cast<const char*>(params.scrambled_key_text),
                  text.substr(c.area, c.key_text));
        core::FreeAdapterParameters(params);
    }
}

TEST_F(ParameterKeywordsTest, NetworkAddressOverridesOnlyWithExactlySixBytes) {
    struct AddressCase {
        const char* stored;  // null: no value
        std::array<UCHAR, 6> expected;
    };
    const AddressCase cases[] = {
        {"02-00-5E-10-20-3F", {0x02, 0x00, 0x5E, 0x10, 0x20, 0x3F}},
        {"0a1b2c3d4e5f", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {"02-00-5E-10-20", {}},
        {"02-00-5E-10-20-3F-40", {}},
        {"not an address", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        key->DeleteValue("NetworkAddress");
        if (c.stored) key->SetValue("NetworkAddress", vm::RegValue::StringUtf8(c.stored));
        ASSERT_EQ(Load(), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(std::to_array(params.network_address), c.expected);
        core::FreeAdapterParameters(params);
    }
}

TEST_F(ParameterKeywordsTest, OpenFailureFailsTheLoad) {
    adapter->config.fail_open_configuration = true;
    EXPECT_EQ(Load(), NDIS_STATUS_FAILURE);
    const auto log = host.RecordsOf(RecordKind::ErrorLog);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION);
    EXPECT_EQ(log[0].values, (std::vector<ULONG>{NDIS_STATUS_FAILURE, 0x4D524150, 416}));
}

// Each of the eight string allocations failing in turn: one log entry, a failed load and nothing
// left allocated; the ninth run allocates them all.
TEST_F(ParameterKeywordsTest, EveryStringAllocationFailureIsLoggedAndLeavesNothingAllocated) {
    key->SetValue("SSID", vm::RegValue::String(u"lab"));
    constexpr std::uint64_t kStrings = 8;
    for (std::uint64_t failing = 0; failing <= kStrings; ++failing) {
        SCOPED_TRACE(failing);
        host.ClearRecords();
        const std::uint64_t first = host.AllocationCount();
        host.SetAllocationFailure(
            [=](UINT, std::uint64_t index) { return index == first + failing; });
        const NDIS_STATUS status = Load();
        EXPECT_EQ(host.AllocationCount() - first, failing < kStrings ? failing + 1 : kStrings);
        if (failing == kStrings) {
            EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
            EXPECT_EQ(host.CountOf(RecordKind::ErrorLog), 0u);
        } else {
            EXPECT_EQ(status, NDIS_STATUS_FAILURE);
            EXPECT_EQ(host.OutstandingAllocations(), 0u);
            const auto log = host.RecordsOf(RecordKind::ErrorLog);
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].status, NDIS_ERROR_CODE_OUT_OF_RESOURCES);
            ASSERT_EQ(log[0].values.size(), 4u);
            EXPECT_EQ(log[0].values[0], NDIS_STATUS_RESOURCES);
            if (failing == 0) {
                EXPECT_EQ(log[0].values[1], 7u);  // "lab" from UTF-16: 6 bytes + 1
            }
            EXPECT_EQ(log[0].values[2], 0x4D524150u);
            EXPECT_EQ(log[0].values[3], 668u);
        }
        core::FreeAdapterParameters(params);
        EXPECT_EQ(host.OutstandingAllocations(), 0u);
    }
    host.SetAllocationFailure(nullptr);
}

}  // namespace
