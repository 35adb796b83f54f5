// Information requests a scenario scripts: the OIDs it can name, the buffer a set's value
// becomes, and a readable account of a query's answer for the timeline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lab {

// A set's value as the scenario gives it: none, a number or a text.
using RequestValue = std::variant<std::monostate, std::uint32_t, std::string>;

// The code of an OID named as the drivers name it ("OID_802_11_SSID", "OID_AIR_SET_RADIO"), or
// none.
std::optional<std::uint32_t> OidByName(std::string_view name);

// The information buffer of a set: a number is a 32-bit value; a text is an SSID for
// OID_802_11_SSID, a key in hexadecimal for OID_802_11_ADD_WEP (under `key_index`), and raw bytes
// in hexadecimal otherwise. False with `error` when the value does not fit the OID.
bool EncodeSetValue(std::uint32_t oid, const RequestValue& value, std::uint32_t key_index,
                    std::vector<std::uint8_t>& buffer, std::string& error);

// A set's value as the timeline shows it.
std::string DescribeValue(const RequestValue& value);

// What a query answered, one line per item (a BSSID list gives a line per network).
std::vector<std::string> DescribeAnswer(std::uint32_t oid, const std::vector<std::uint8_t>& answer);

}  // namespace lab
