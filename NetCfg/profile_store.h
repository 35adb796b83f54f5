// The profile store's layout and rules that need no registry: where profiles live, how many the
// list keeps, how the list changes when a profile is saved, and the key text of the
// EncryptionSettings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netcfg {

// The profiles' root under HKEY_LOCAL_MACHINE, spelt as every read and write of the store spells
// it: the separator after "Software" doubled.
inline constexpr const char* kProfilesRoot = "Software\\\\Tessavo\\Profiles";
constexpr unsigned kDefaultProfileCapacity = 10;
constexpr unsigned kMostProfiles = 32;

// "MaxProfiles" raises the capacity from 10 up to 32; compared unsigned, so a negative number
// counts as above 32.
unsigned ProfileCapacity(std::optional<std::uint32_t> maxProfiles);
// ProfilesRoot + "\" + name, the name as typed.
std::string ProfileKeyPath(std::string_view name);
// True for the key of a named profile: below the root, with a name. (The path of an empty name
// is the root itself.)
bool IsProfileKeyPath(std::string_view path);
// The value name of list slot `slot`: its decimal number.
std::string ProfileSlotName(unsigned slot);
// Saving `name`: entries equal to it (without regard to case) leave the list, the last entry
// goes when the list is full, and `name` becomes the first.
void RememberProfile(std::vector<std::string>& list, const std::string& name, unsigned capacity);

// The key text of 8L characters: key k (2L hexadecimal digits) in its slot, '0's for an empty
// key. `keyLength` L is 5 or 13.
std::string BuildKeyText(const std::array<std::string, 4>& keys, unsigned keyLength);
// Key k is the 2L characters of its slot, or empty when the text does not reach the slot's end.
std::array<std::string, 4> SplitKeyText(std::string_view text, unsigned keyLength);
// Bytes from hexadecimal pairs, up to the first zero character or the end.
std::vector<std::uint8_t> HexPairsToBytes(std::string_view text);
std::string BytesToUpperHex(const std::uint8_t* bytes, std::size_t count);

}  // namespace netcfg
