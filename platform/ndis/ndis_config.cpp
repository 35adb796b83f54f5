// Configuration reading from the adapter's registry key.
#include <cctype>
#include <cstring>

#include "platform/ndis/service_support.h"

using namespace ndis;

namespace {

// The handle is simply the session's address, and nothing is verified here. Callers must pass a
// handle from a successful NdisOpenConfiguration that has not been closed.
ConfigSession* SessionOf(NDIS_HANDLE handle) {
    return static_cast<ConfigSession*>(handle);
}

// A counted string need not end in a zero, and its Length is in bytes, hence the division: a
// Length of 28 gives the 14 characters of "NetworkAddress". A missing string or buffer becomes an
// empty name.
std::string KeywordOf(const NDIS_STRING* keyword) {
    if (keyword == nullptr || keyword->Buffer == nullptr) return {};
    return vm::Utf8(std::u16string_view(keyword->Buffer, keyword->Length / sizeof(WCHAR)));
}

// The framework's text-to-number conversion: leading blanks and a sign, then digits of the base
// until the first character that is not one; nothing numeric reads as 0.
ULONG ParseInteger(const std::u16string& text, unsigned base) {
    // In base 16 "-1A" gives 1, then 1 * 16 + 10 = 26, and is negated to 0xFFFFFFE6. No "0x"
    // prefix is recognised, so "0x10" stops at the x and reads as 0.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // Unsigned arithmetic makes overlong input wrap instead of failing: "4294967297" in base 10
    // ends as 1.
    ULONG value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9') {
            digit = static_cast<unsigned>(c - u'0');
        } else if (c >= u'a' && c <= u'f') {
            digit = static_cast<unsigned>(c - u'a' + 10);
        } else if (c >= u'A' && c <= u'F') {
            digit = static_cast<unsigned>(c - u'A' + 10);
        } else {
            break;
        }
        // Letters were accepted above whatever the base, so this check is what ends a decimal
        // number at an A: "12A" reads as 12 in base 10.
        if (digit >= base) break;
        value = value * base + digit;
    }
    return negative ? static_cast<ULONG>(0u - value) : value;
}

// Stores `bytes` in the session, in UTF-16 units, and describes them as a counted string.
NDIS_STRING StoreString(ConfigSession& session, const std::vector<std::uint8_t>& bytes,
                        USHORT length) {
    // The byte count is rounded up to whole units and one zero unit is added, so the text is
    // terminated even if the registry data is not. Three bytes need two units and get three.
    std::u16string units((bytes.size() + 1) / 2 + 1, u'\0');
    if (!bytes.empty()) std::memcpy(units.data(), bytes.data(), bytes.size());
    // Move first, then take the address. A pointer taken from the local string could dangle after
    // the move. Buffer also relies on the session's container keeping its strings in place as more
    // are added.
    session.strings.push_back(std::move(units));
    auto& stored = session.strings.back();
    NDIS_STRING s;
    s.Length = length;
    s.MaximumLength = static_cast<USHORT>(bytes.size());
    s.Buffer = stored.data();
    return s;
}

}  // namespace

VOID NdisOpenConfiguration(PNDIS_STATUS Status, PNDIS_HANDLE ConfigurationHandle,
                           NDIS_HANDLE WrapperConfigurationContext) {
    Adapter* adapter = AdapterOf(WrapperConfigurationContext, "NdisOpenConfiguration");
    // The handle is left unwritten on this path, so callers must look at Status before they use
    // it.
    if (adapter == nullptr || adapter->config.fail_open_configuration) {
        *Status = NDIS_STATUS_FAILURE;
        return;
    }
    auto session = std::make_unique<ConfigSession>();
    session->adapter = adapter;
    session->key = Host().machine().registry().Create(adapter->config.registry_key);
    *ConfigurationHandle = session.get();
    // The adapter becomes the owner. The handle was taken from the pointer just before, because
    // after the move the local pointer is null.
    adapter->config_sessions.push_back(std::move(session));
    *Status = NDIS_STATUS_SUCCESS;
}

VOID NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle) {
    auto* session = static_cast<ConfigSession*>(ConfigurationHandle);
    // Read before the erase, which destroys the session together with the strings, buffers and
    // parameters handed out through it. Using or closing the handle again is therefore not
    // allowed.
    Adapter* adapter = session->adapter;
    std::erase_if(adapter->config_sessions,
                  [session](const auto& s) { return s.get() == session; });
}

VOID NdisReadConfiguration(PNDIS_STATUS Status, PNDIS_CONFIGURATION_PARAMETER* ParameterValue,
                           NDIS_HANDLE ConfigurationHandle, PNDIS_STRING Keyword,
                           NDIS_PARAMETER_TYPE ParameterType) {
    ConfigSession& session = *SessionOf(ConfigurationHandle);
    *Status = NDIS_STATUS_FAILURE;
    *ParameterValue = nullptr;
    // Status and result were preset to failure and null, so each early return from here on is
    // already a complete failure answer.
    const vm::RegValue* value = session.key->Value(KeywordOf(Keyword));
    if (value == nullptr) return;

    NDIS_CONFIGURATION_PARAMETER parameter{};
    // Only this distinction is taken from the request. For non-integer requests, the type of the
    // stored value decides what is returned.
    const bool wants_integer =
        ParameterType == NdisParameterInteger || ParameterType == NdisParameterHexInteger;
    // A counted string's length is 16 bits: longer text cannot be handed out as one.
    if (value->type == vm::RegType::MultiString && !wants_integer && value->data.size() > 0xFFFF)
        return;
    // BinaryData.Length is 16 bits as well: without this check 65536 bytes would be announced as
    // 0.
    if (value->type == vm::RegType::Binary && value->data.size() > 0xFFFF) return;
    switch (value->type) {
        case vm::RegType::Dword:
            parameter.ParameterType = NdisParameterInteger;
            // A Dword is returned as a number whatever type was requested, and data that doesn't
            // convert reads as 0.
            parameter.ParameterData.IntegerData = value->AsDword().value_or(0);
            break;
        case vm::RegType::String:
        case vm::RegType::ExpandString: {
            const std::u16string text = value->AsString();
            if (wants_integer) {
                parameter.ParameterType = NdisParameterInteger;
                // The text "10" yields 10 for NdisParameterInteger and 16 for
                // NdisParameterHexInteger.
                parameter.ParameterData.IntegerData =
                    ParseInteger(text, ParameterType == NdisParameterHexInteger ? 16 : 10);
                break;
            }
            parameter.ParameterType = NdisParameterString;
            const bool ansi = session.adapter->config.ansi_configuration_strings;
            // Length must fit in 16 bits. One byte per character allows 65535 characters, while
            // two bytes allow 32767, which makes 65534 bytes.
            if (text.size() > (ansi ? 0xFFFFu : 0x7FFFu)) return;
            if (ansi) {
                std::vector<std::uint8_t> bytes;
                // Only the low byte of each unit is kept, so characters above U+00FF change:
                // U+0141 becomes 0x41.
                for (char16_t c : text) bytes.push_back(static_cast<std::uint8_t>(c));
                bytes.push_back(0);
                bytes.push_back(0);
                parameter.ParameterData.StringData =
                    StoreString(session, bytes, static_cast<USHORT>(text.size()));
            } else {
                parameter.ParameterData.StringData =
                    StoreString(session, value->data, static_cast<USHORT>(text.size() * 2));
            }
            break;
        }
        case vm::RegType::MultiString: {
            if (wants_integer) return;
            // Every string with its separator, without the final empty string.
            std::size_t length = value->data.size();
            // Drops the two bytes of the closing empty string. The strings "a" and "b" take 10
            // bytes with all their zeros, and 8 are reported. Data under two bytes keeps its size,
            // which avoids wrapping below zero.
            if (length >= 2) length -= 2;
            parameter.ParameterType = NdisParameterMultiString;
            parameter.ParameterData.StringData =
                StoreString(session, value->data, static_cast<USHORT>(length));
            break;
        }
        case vm::RegType::Binary: {
            parameter.ParameterType = NdisParameterBinary;
            // The bytes are copied into the session, so the result doesn't depend on the registry
            // value staying unchanged.
            session.storage.push_back(value->data);
            parameter.ParameterData.BinaryData.Length = static_cast<USHORT>(value->data.size());
            parameter.ParameterData.BinaryData.Buffer = session.storage.back().data();
            break;
        }
        default:
            return;
    }
    // The address is taken from the stored element, not the local variable, so the result outlives
    // this call and lasts as long as the session.
    session.parameters.push_back(parameter);
    *ParameterValue = &session.parameters.back();
    *Status = NDIS_STATUS_SUCCESS;
}

VOID NdisReadNetworkAddress(PNDIS_STATUS Status, PVOID* NetworkAddress, PUINT NetworkAddressLength,
                            NDIS_HANDLE ConfigurationHandle) {
    ConfigSession& session = *SessionOf(ConfigurationHandle);
    *Status = NDIS_STATUS_FAILURE;
    *NetworkAddressLength = 0;
    const vm::RegValue* value = session.key->Value("NetworkAddress");
    if (value == nullptr) return;
    // Hex digits, optionally separated by '-' or ':'; pairs become bytes.
    std::vector<std::uint8_t> bytes;
    // Holds the first digit of a pair, or -1 when none is waiting. For "02-1A", 0 waits and 2
    // completes 0x02, then 1 waits and A completes 0x1A. Separators leave it alone, so they need
    // not fall between pairs.
    int pending = -1;
    for (char16_t c : value->AsString()) {
        if (c == u'-' || c == u':') continue;
        // The range check comes first because isxdigit is defined only for values that fit an
        // unsigned char. One foreign character rejects the whole address, leaving the length at 0.
        if (c > 0x7F || !std::isxdigit(static_cast<int>(c))) return;
        const int digit = std::isdigit(static_cast<int>(c))
                              ? c - u'0'
                              : (std::tolower(static_cast<int>(c)) - 'a' + 10);
        if (pending < 0) {
            pending = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(pending * 16 + digit));
            pending = -1;
        }
    }
    // Text with no complete pair counts as having no address, so success means at least one byte.
    if (bytes.empty()) return;
    session.storage.push_back(std::move(bytes));
    *NetworkAddress = session.storage.back().data();
    *NetworkAddressLength = static_cast<UINT>(session.storage.back().size());
    *Status = NDIS_STATUS_SUCCESS;
}

NDIS_STATUS NdisMQueryAdapterInstanceName(PNDIS_STRING AdapterInstanceName,
                                          NDIS_HANDLE MiniportAdapterHandle) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMQueryAdapterInstanceName");
    if (adapter == nullptr || AdapterInstanceName == nullptr) return NDIS_STATUS_FAILURE;
    // A reference, not a copy: the pointer handed out must refer to the adapter's own string,
    // which has to stay unmodified while a miniport may hold it.
    std::u16string& name = adapter->adapter_name;
    AdapterInstanceName->Buffer = name.data();
    // Length is in bytes, so a 12-character name gives 24. MaximumLength is set equal to it, so no
    // terminator is counted.
    AdapterInstanceName->Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
    AdapterInstanceName->MaximumLength = AdapterInstanceName->Length;
    return NDIS_STATUS_SUCCESS;
}
