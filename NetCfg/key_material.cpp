#include "NetCfg/key_material.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "NetCfg/profile_store.h"
#include "NetCfg/registry_helpers.h"
#include "core/keytext/key_text.h"

namespace netcfg {

namespace {

// "ProfileID": the profile's path in this many characters, then the scrambled material.
constexpr std::size_t kProfileArea = 128;
constexpr ULONG kPlainBytes = core::kKeyTextPlainBytes;
constexpr std::size_t kTextBytes = core::kKeyTextBufferBytes;
constexpr std::size_t kTextCharacters = core::kKeyTextCharacters;

bool IsMarker(char marker) {
    return marker == 'l' || marker == 'm';
}

// The plain bytes of the scrambled text after the profile area, or none.
std::vector<std::uint8_t> Unscramble(const std::string& profileId,
                                     const KeyMaterial::Identity& identity) {
    if (profileId.size() <= kProfileArea) return {};
    std::uint8_t text[260] = {};
    const std::string scrambled = profileId.substr(kProfileArea);
    std::memcpy(text, scrambled.data(), std::min(scrambled.size(), sizeof text - 1));
    if (!core::DecodeKeyText(identity.data(), identity.data() + 6, text, sizeof text)) return {};
    return std::vector<std::uint8_t>(text, text + kPlainBytes);
}

void FillRandom(std::span<std::uint8_t> bytes) {
    std::random_device source;
    std::generate(bytes.begin(), bytes.end(),
                  [&source] { return static_cast<std::uint8_t>(source()); });
}

}  // namespace

bool KeyMaterial::IdentityIsZero() const {
    return std::all_of(identity_.begin(), identity_.end(), [](std::uint8_t b) { return b == 0; });
}

KeyMaterial::Stored KeyMaterial::Read(const std::string& key, const std::string& keysPreset,
                                      unsigned keyLength) {
    Stored stored;
    ReadText(HKEY_LOCAL_MACHINE, key, "EsarHpsSap", stored.text);
    stored.phrase = !stored.text.empty();
    // Each read decides anew: what an earlier profile held says nothing of this one.
    writable_ = true;
    if (!stored.phrase) {
        stored.text = keysPreset;
        ReadText(HKEY_LOCAL_MACHINE, key, "DefaultKeys", stored.text);
    }
    if (stored.text.empty() || !IsMarker(stored.text[0])) return stored;
    const char marker = stored.text[0];
    marker_ = marker;
    if (marker == 'l' && IdentityIsZero()) writable_ = false;
    std::string profileId;
    ReadText(HKEY_LOCAL_MACHINE, key, "ProfileID", profileId);
    std::vector<std::uint8_t> plain = Unscramble(profileId, marker == 'l' ? identity_ : Identity{});
    if (stored.phrase) {
        stored.text.assign(plain.begin(), std::find(plain.begin(), plain.end(), 0));
    } else {
        plain.resize(kPlainBytes);
        stored.text =
            BytesToUpperHex(plain.data(), std::min<std::size_t>(4u * keyLength, kPlainBytes));
    }
    return stored;
}

void KeyMaterial::Write(const std::string& key, const std::string& profilePath, bool phrase,
                        std::span<const std::uint8_t> plain) {
    std::uint8_t material[kTextBytes] = {};
    std::copy_n(plain.begin(), std::min<std::size_t>(plain.size(), kPlainBytes), material);
    if (writable_) marker_ = IdentityIsZero() ? 'm' : 'l';
    const std::uint8_t* address = identity_.data();
    const std::uint8_t* serial = identity_.data() + 6;
    core::EncodeKeyText(address, serial, material, sizeof material, kPlainBytes);
    // What follows the marker is never read. It is the scramble of random bytes: the scramble of
    // known bytes would be the keystream itself, and with it the material unscrambles by hand.
    std::uint8_t filler[kTextBytes] = {};
    FillRandom(std::span(filler, kPlainBytes));
    core::EncodeKeyText(address, serial, filler, sizeof filler, kPlainBytes);
    const std::string marked =
        std::string(1, marker_) +
        std::string(reinterpret_cast<const char*>(filler), kTextCharacters - 1);
    WriteText(HKEY_LOCAL_MACHINE, key, "DefaultKeys", marked);
    WriteText(HKEY_LOCAL_MACHINE, key, "EsarHpsSap", phrase ? marked : std::string());
    if (!writable_) return;
    std::string area = profilePath.substr(0, kProfileArea);
    area.resize(kProfileArea, ' ');
    WriteText(HKEY_LOCAL_MACHINE, key, "ProfileID",
              area + std::string(reinterpret_cast<const char*>(material), kTextCharacters));
}

}  // namespace netcfg
