// The encryption material a profile keeps in the registry. A pass phrase, or the keys' bytes, is
// scrambled with the adapter's identity (its station address and serial number) and stored in
// "ProfileID" after the profile's path; "DefaultKeys", and for a pass phrase "EsarHpsSap", then
// hold a marker and filler only: 'l' for material scrambled with the identity, 'm' for material
// scrambled with zeros (no identity was read). What those two values hold without a marker (an
// installer's keys, a typed pass phrase) is read as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace netcfg {

class KeyMaterial {
  public:
    // The station address (6 bytes), then the serial number (12 bytes).
    using Identity = std::array<std::uint8_t, 18>;

    // What a profile's key holds.
    struct Stored {
        bool phrase = false;  // a pass phrase rather than keys
        // The pass phrase, or the keys as hexadecimal text (a preset when none are stored).
        std::string text;
    };

    void SetIdentity(const Identity& identity) { identity_ = identity; }
    bool IdentityIsZero() const;

    // Reads the material below `key`. `keysPreset` is the key text when the key holds none;
    // `keyLength` is the bytes of one key, for material stored scrambled.
    Stored Read(const std::string& key, const std::string& keysPreset, unsigned keyLength);
    // Writes `plain` (at most its first 52 bytes: a pass phrase, or the keys' bytes) below `key`
    // for the profile at `profilePath`. Material that is not writable keeps its "ProfileID".
    void Write(const std::string& key, const std::string& profilePath, bool phrase,
               std::span<const std::uint8_t> plain);

    // The marker of the material last read or written, 0 before any.
    char Marker() const { return marker_; }
    // False when the material last read was scrambled with an identity this adapter did not give:
    // it cannot be read here, so it is never written over with what this page made of it.
    bool Writable() const { return writable_; }
    // New material was entered: the next write stores it.
    void Renew() { writable_ = true; }

  private:
    Identity identity_ = {};
    char marker_ = 0;
    bool writable_ = true;
};

}  // namespace netcfg
