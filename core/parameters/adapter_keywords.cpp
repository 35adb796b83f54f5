#include "core/parameters/adapter_keywords.h"

#include <cstddef>

#include "core/parameters/channel_frequencies.h"

namespace core {
namespace {

constexpr NDIS_STRING kDefaultSsid = NDIS_STRING_CONST("ANY");
constexpr NDIS_STRING kDefaultStationName = NDIS_STRING_CONST("VELOR-STATION");
constexpr NDIS_STRING kDefaultVendorDesc = NDIS_STRING_CONST("IEEE 802.11b Tessavo PC Card");
constexpr NDIS_STRING kDefaultFirmwareFile = NDIS_STRING_CONST("metafile.hex");

// Sizes 1 and 2 have their own codes and any other size becomes 32 bits, so an integer field in
// the table must be 1, 2 or 4 bytes wide.
constexpr UCHAR WidthOf(std::size_t bytes) {
    return bytes == 1 ? kWidth8 : bytes == 2 ? kWidth16 : kWidth32;
}

// The row starts zeroed, so `required` stays 0 and a missing or unusable value falls back to
// `default_value`. The reader clamps that default as well, so it has to lie within the range.
constexpr ParameterDescriptor Integer(NDIS_STRING keyword, UCHAR type, ULONG field, UCHAR width,
                                      ULONG default_value, ULONG minimum, ULONG maximum) {
    ParameterDescriptor row{};
    row.keyword = keyword;
    row.type = type;
    row.width = width;
    row.field = field;
    row.default_value = default_value;
    row.minimum = minimum;
    row.maximum = maximum;
    return row;
}

// With a null `default_string` the reader substitutes an empty string, so even then the field
// receives an allocated buffer that must be freed.
constexpr ParameterDescriptor Text(NDIS_STRING keyword, bool wide, ULONG field,
                                   const NDIS_STRING* default_string) {
    ParameterDescriptor row{};
    row.keyword = keyword;
    row.type = kParameterString;
    row.wide = wide ? 1 : 0;
    row.field = field;
    row.default_string = default_string;
    return row;
}

// The field's offset and its width, taken from AdapterParameters so the two cannot disagree.
#define VELOR_FIELD(member)                                  \
    static_cast<ULONG>(offsetof(AdapterParameters, member)), \
        WidthOf(sizeof(AdapterParameters::member))
// VELOR_FIELD expands to two arguments, offset and width, which is how these five inputs fill the
// seven parameters of Integer.
#define VELOR_DECIMAL(keyword, member, def, lo, hi) \
    Integer(NDIS_STRING_CONST(keyword), kParameterDecimal, VELOR_FIELD(member), def, lo, hi)
#define VELOR_HEX(keyword, member, def, lo, hi) \
    Integer(NDIS_STRING_CONST(keyword), kParameterHex, VELOR_FIELD(member), def, lo, hi)
// No width is passed here: a string row always fills a whole CountedString.
#define VELOR_TEXT(keyword, member, wide, def) \
    Text(NDIS_STRING_CONST(keyword), wide,     \
         static_cast<ULONG>(offsetof(AdapterParameters, member)), def)

constexpr bool kNarrow = false;
constexpr bool kWide = true;

}  // namespace

// clang-format off
const ParameterDescriptor kAdapterKeywords[] = {
    VELOR_DECIMAL("RunningWin9X",     RunningWin9X,     0,     0,      1),
    VELOR_DECIMAL("APDensity",        APDensity,        1,     1,      3),
    VELOR_DECIMAL("DSChannel",        DSChannel,        11,    1,      14),
    VELOR_DECIMAL("DSFreq",           DSFreq,           0,     0,      5995000),
    VELOR_DECIMAL("NetworkType",      NetworkType,      1,     0,      3),
    VELOR_DECIMAL("RTSThresh",        RTSThresh,        2432,  0,      2432),
    VELOR_DECIMAL("FragThresh",       FragThresh,       2432,  256,    2432),
    VELOR_TEXT(   "SSID",             SSID,             kNarrow, &kDefaultSsid),
    VELOR_TEXT(   "StationName",      StationName,      kNarrow, &kDefaultStationName),
    VELOR_DECIMAL("TxRate",           TxRate,           15,    1,      15),
    VELOR_TEXT(   "VendorDesc",       VendorDesc,       kNarrow, &kDefaultVendorDesc),
    VELOR_DECIMAL("PSMode",           PSMode,           1,     1,      3),
    VELOR_DECIMAL("WepReq",           WepReq,           0,     0,      6),
    VELOR_DECIMAL("DefaultKeyId",     DefaultKeyId,     1,     1,      5),
    VELOR_TEXT(   "DefaultKeys",      DefaultKeys,      kNarrow, nullptr),
    VELOR_TEXT(   "ProfileID",        ProfileID,        kNarrow, nullptr),
    VELOR_TEXT(   "EsarHpsSap",       EsarHpsSap,       kNarrow, nullptr),
    VELOR_DECIMAL("ATIMWindow",       ATIMWindow,       0,     0,      65535),
    VELOR_DECIMAL("ListenInterval",   ListenInterval,   3,     0,      77),
    VELOR_DECIMAL("AuthentAlg",       AuthentAlg,       65535, 0,      65535),
    VELOR_DECIMAL("DecryptInDriver",  DecryptInDriver,  1,     0,      1),
    VELOR_DECIMAL("EncryptInDriver",  EncryptInDriver,  1,     0,      1),
    VELOR_DECIMAL("WEPFactor",        WEPFactor,        0,     0,      3),
    VELOR_DECIMAL("PreambleMode",     PreambleMode,     1,     0,      3),
    VELOR_DECIMAL("UseAuxPortPatch",  UseAuxPortPatch,  0,     0,      1),
    VELOR_DECIMAL("EnableRadio",      EnableRadio,      1,     0,      255),
    VELOR_DECIMAL("BeaconPeriod",     BeaconPeriod,     100,   100,    1000),
    VELOR_DECIMAL("BasicRates",       BasicRates,       15,    1,      15),
    VELOR_DECIMAL("SupportedRates",   SupportedRates,   15,    1,      15),
    VELOR_DECIMAL("NumAllocRxBufs",   NumAllocRxBufs,   3,     1,      10),
    VELOR_DECIMAL("NumAllocTxBufs",   NumAllocTxBufs,   4,     1,      4),
    VELOR_DECIMAL("PDwellTime",       PDwellTime,       0,     0,      2000),
    VELOR_DECIMAL("11dMode",          Mode11d,          0,     0,      2),
    VELOR_HEX(    "MonitorModeFlags", MonitorModeFlags, 0,     0,      0xFFFFFFFF),
    VELOR_DECIMAL("LoadFirmware",     LoadFirmware,     0,     0,      1),
    VELOR_TEXT(   "PrimFileName",     PrimFileName,     kWide, &kDefaultFirmwareFile),
    VELOR_TEXT(   "SecFileName",      SecFileName,      kWide, &kDefaultFirmwareFile),
    VELOR_DECIMAL("PlatformID",       PlatformID,       0,     0,      36863),
    ParameterDescriptor{},
};
// clang-format on

#undef VELOR_TEXT
#undef VELOR_HEX
#undef VELOR_DECIMAL
#undef VELOR_FIELD

namespace {

constexpr ULONG kProfileAreaCharacters = sizeof(AdapterParameters::profile_area);
// One byte of the array is kept back for the terminating zero: 221 - 1 = 220.
constexpr ULONG kScrambledKeyTextCharacters = sizeof(AdapterParameters::scrambled_key_text) - 1;

// Opens the configuration again because the table reader has already closed its own handle.
// Whatever goes wrong here, network_address keeps the zeros from the initial clearing, which stand
// for no override.
void ReadNetworkAddressOverride(NDIS_HANDLE configuration_context, AdapterParameters& params) {
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NDIS_HANDLE configuration = nullptr;
    NdisOpenConfiguration(&status, &configuration, configuration_context);
    if (status != NDIS_STATUS_SUCCESS) return;  // no override, not a reason to refuse the adapter
    PVOID address = nullptr;
    UINT length = 0;
    NdisReadNetworkAddress(&status, &address, &length, configuration);
    if (status == NDIS_STATUS_SUCCESS && address != nullptr &&
        length == sizeof params.network_address) {
        NdisMoveMemory(params.network_address, address, sizeof params.network_address);
    }
    // Closing comes after the copy, since the address returned by the read belongs to the open
    // configuration.
    NdisCloseConfiguration(configuration);
}

// ProfileID: the first 128 characters are the applet's profile area, the rest (at most 220) the
// scrambled key text. The text ends at its length or its first zero character.
void SplitProfileId(AdapterParameters& params) {
    const CountedString& profile = params.ProfileID;
    const auto* text = static_cast<const UCHAR*>(profile.Buffer);
    ULONG length = text != nullptr ? profile.Length : 0;
    // ProfileID is an 8-bit row, so its length in characters is also its length in bytes and can
    // be held to the buffer's capacity before the scan reads from it.
    if (length > profile.MaximumLength) length = profile.MaximumLength;
    for (ULONG n = 0; n < length; ++n) {
        if (text[n] == 0) {
            length = n;
            break;
        }
    }
    // A text of 200 characters gives an area of 128 and a rest of 72; one of 400 leaves 272, cut
    // to 220 below. A text of 128 or fewer leaves an empty key text.
    const ULONG area = length < kProfileAreaCharacters ? length : kProfileAreaCharacters;
    NdisMoveMemory(params.profile_area, text, area);
    params.profile_area_length = static_cast<UCHAR>(area);
    ULONG rest = length - area;
    if (rest > kScrambledKeyTextCharacters) rest = kScrambledKeyTextCharacters;
    NdisMoveMemory(params.scrambled_key_text, text + area, rest);
    params.scrambled_key_text[rest] = 0;
    params.scrambled_key_text_length = static_cast<USHORT>(rest);
}

void DeriveValues(AdapterParameters& params) {
    params.port_type = PortTypeFor(params.NetworkType);
    params.NetworkType = static_cast<UCHAR>(params.port_type);

    // 1..4 name slots 0..3; 5 names no slot and wraps to slot 0, the same reading the applet gives
    // a stored 5 and what the two key-id bits of a frame's IV would carry for it.
    const UCHAR key_id = params.DefaultKeyId;
    params.transmit_key_index = static_cast<UCHAR>(key_id == 0 ? 0 : (key_id - 1) & 3);
    params.DefaultKeyId = params.transmit_key_index;

    params.key_length = params.WepReq == 6 ? 13 : 5;
    params.exclude_unencrypted = params.WepReq;

    params.WEPFactor = static_cast<USHORT>((params.WEPFactor & 3) << 5);
    static constexpr USHORT kFramesPerIv[4] = {1, 10, 50, 100};
    params.iv_change_interval = kFramesPerIv[(params.WEPFactor >> 5) & 3];

    const ULONG channel = ChannelForFrequencyKhz(params.DSFreq);
    if (channel != 0) params.DSChannel = channel;

    SplitProfileId(params);
}

}  // namespace

NDIS_STATUS LoadAdapterParameters(NDIS_HANDLE adapter_handle, NDIS_HANDLE configuration_context,
                                  AdapterParameters& params) {
    // This also wipes string pointers without freeing them, so a record that already holds strings
    // must go through FreeAdapterParameters before it is loaded again.
    NdisZeroMemory(&params, sizeof params);
    const NDIS_STATUS status =
        ReadParameterTable(adapter_handle, configuration_context, kAdapterKeywords,
                           reinterpret_cast<UCHAR*>(&params), sizeof params);
    if (status != NDIS_STATUS_SUCCESS) return status;
    ReadNetworkAddressOverride(configuration_context, params);
    DeriveValues(params);
    return NDIS_STATUS_SUCCESS;
}

// Only the string fields are released and emptied. Integers and derived values stay, including the
// profile area and key text, which are copies inside the record.
void FreeAdapterParameters(AdapterParameters& params) {
    FreeParameterStrings(kAdapterKeywords, reinterpret_cast<UCHAR*>(&params), sizeof params);
}

}  // namespace core
