// A tiny stand-in for the air in adapter tests: it records what the chip transmits, delivers
// frames the test puts on a channel, and runs one or more scripted access points that answer
// probes, authentication (open or shared key) and association like any 802.11 access point.
// WEP here uses nettle's RC4 and zlib's CRC-32, not the model's own code.
#pragma once

#include <nettle/arcfour.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "sim/radio/radio.h"

namespace adapter_test {

using Bytes = std::vector<std::uint8_t>;
using Mac6 = std::array<std::uint8_t, 6>;

// Returns a frame body of 3 IV bytes, a key-id byte, then the RC4 output over the plaintext and
// its CRC, so the result is 8 bytes longer than `plain`.
inline Bytes WepSeal(const Bytes& key, std::uint32_t iv, std::uint8_t key_id, const Bytes& plain) {
    Bytes data = plain;
    const uLong crc = crc32(0L, plain.data(), static_cast<uInt>(plain.size()));
    // The CRC is appended low byte first and is encrypted along with the data; WepOpen compares it
    // in the same order.
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    // The RC4 seed is the IV, low byte first, followed by the key: a 5-byte key gives an 8-byte
    // seed.
    Bytes seed{static_cast<std::uint8_t>(iv), static_cast<std::uint8_t>(iv >> 8),
               static_cast<std::uint8_t>(iv >> 16)};
    seed.insert(seed.end(), key.begin(), key.end());
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, seed.size(), seed.data());
    Bytes out(seed.begin(), seed.begin() + 3);
    // The key id sits in the top two bits, so id 2 becomes 0x80.
    out.push_back(static_cast<std::uint8_t>(key_id << 6));
    Bytes enc(data.size());
    arcfour_crypt(&ctx, data.size(), enc.data(), data.data());
    out.insert(out.end(), enc.begin(), enc.end());
    return out;
}

// The plaintext when the ICV checks out.
inline std::optional<Bytes> WepOpen(const Bytes& key, const Bytes& body) {
    // 3 IV bytes, the key-id byte and 4 ICV bytes are the least a body can hold. Anything shorter
    // would put `data.end() - 4` before the start; exactly 8 bytes gives an empty plaintext.
    if (body.size() < 8) return std::nullopt;
    // Only the IV comes from the body. The key-id byte at index 3 is skipped, so the caller's key
    // is tried whatever id the sender wrote.
    Bytes seed(body.begin(), body.begin() + 3);
    seed.insert(seed.end(), key.begin(), key.end());
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, seed.size(), seed.data());
    Bytes data(body.size() - 4);
    arcfour_crypt(&ctx, data.size(), data.data(), body.data() + 4);
    Bytes plain(data.begin(), data.end() - 4);
    const uLong crc = crc32(0L, plain.data(), static_cast<uInt>(plain.size()));
    for (int i = 0; i < 4; ++i)
        if (data[plain.size() + i] != static_cast<std::uint8_t>(crc >> (8 * i)))
            return std::nullopt;
    return plain;
}

// Builds the 24-byte header: type, flags, zero duration, the addresses at offsets 4, 10 and 16,
// and a zero sequence field.
inline Bytes Header(std::uint8_t type, std::uint8_t flags, const Mac6& a1, const Mac6& a2,
                    const Mac6& a3) {
    Bytes f{type, flags, 0, 0};
    f.insert(f.end(), a1.begin(), a1.end());
    f.insert(f.end(), a2.begin(), a2.end());
    f.insert(f.end(), a3.begin(), a3.end());
    f.push_back(0);
    f.push_back(0);
    return f;
}

// Bytes past the end of a short frame stay zero instead of being read.
inline Mac6 AddressAt(const Bytes& f, std::size_t at) {
    Mac6 a{};
    for (std::size_t i = 0; i < 6 && at + i < f.size(); ++i) a[i] = f[at + i];
    return a;
}

// The element with `id` in a management body from `offset`, without its id and length.
inline std::optional<Bytes> Element(const Bytes& body, std::size_t offset, std::uint8_t id) {
    for (std::size_t at = offset; at + 2 <= body.size(); at += 2 + body[at + 1]) {
        // An element whose length runs past the body ends the search even if its id matches,
        // because copying it would read beyond the end.
        if (at + 2 + body[at + 1] > body.size()) break;
        if (body[at] == id)
            return Bytes(body.begin() + at + 2, body.begin() + at + 2 + body[at + 1]);
    }
    return std::nullopt;
}

// TestAp::Handle takes the air and TestAir holds access points, so one of the two has to be
// declared ahead.
class TestAir;

// The test owns these objects and may change the fields between frames; Handle and BeaconBody read
// them afresh on each call.
struct TestAp {
    Mac6 bssid{0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
    std::string ssid = "lab";
    std::uint8_t channel = 6;
    bool privacy = false;
    bool shared_key = false;  // answers open-system requests with status 13
    Bytes key;                // WEP key for shared-key authentication
    std::uint16_t assoc_status = 0;
    std::int8_t signal = -40;
    bool on = true;            // off: hears and answers nothing, beacons stop
    Bytes last_assoc_request;  // body of the last (re)association request
    // Counts authentication frames rather than exchanges: a shared-key run adds two, for its first
    // and third frames.
    int auth_requests = 0;

    Bytes BeaconBody() const;
    void Handle(TestAir& air, const Bytes& frame);
};

// Access points handle a frame inside Transmit, but the station is called back only from scheduler
// events, so nothing reaches it until the machine runs.
class TestAir : public sim::RadioPort {
  public:
    struct Sent {
        Bytes frame;
        std::uint8_t channel;
        std::uint8_t rate;
    };

    explicit TestAir(vm::Machine& m) : m_(m) {}
    void Connect(sim::RadioListener* station) { station_ = station; }
    void AddAp(TestAp* ap) { aps_.push_back(ap); }

    // Records the frame before any access point sees it. The acknowledgement part covers data
    // frames (type bits 0x08) whose first address has the group bit clear; other frames get no
    // OnTransmitted call.
    void Transmit(Bytes frame, std::uint8_t rate) override {
        sent.push_back({frame, channel_, rate});
        for (TestAp* ap : aps_)
            if (ap->on && ap->channel == channel_) ap->Handle(*this, frame);
        // Unicast data is acknowledged, unless the test withholds the next few acknowledgements.
        if (!station_ || frame.size() < 10 || (frame[0] & 0x0C) != 0x08 || (frame[4] & 1)) return;
        // Decided now, not when the event fires, so a later change to the counter leaves pending
        // frames alone. With `withhold_acks` at 2, two data frames report false and the third
        // true.
        const bool acknowledged = withhold_acks == 0;
        if (withhold_acks > 0) --withhold_acks;
        m_.scheduler().After(50 * vm::kMicrosecond, vm::EventKind::Device,
                             [this, frame, acknowledged] {
                                 if (station_) station_->OnTransmitted(frame, acknowledged);
                             });
    }
    void SetChannel(std::uint8_t channel) override { channel_ = channel; }
    std::uint8_t Channel() const override { return channel_; }

    // Puts a frame on `channel`; the station hears it shortly after if tuned there.
    void Deliver(Bytes frame, std::uint8_t channel, std::int8_t signal = -40, bool fcs_ok = true) {
        // The channel is compared when the event fires, so a station that retunes within these 100
        // microseconds misses the frame.
        m_.scheduler().After(100 * vm::kMicrosecond, vm::EventKind::Device,
                             [this, frame = std::move(frame), channel, signal, fcs_ok] {
                                 if (!station_ || channel != channel_) return;
                                 sim::RxFrame rx;
                                 rx.bytes = frame;
                                 rx.fcs_ok = fcs_ok;
                                 rx.channel = channel;
                                 rx.signal_dbm = signal;
                                 rx.noise_dbm = -95;
                                 station_->OnFrame(rx);
                             });
    }
    // Every access point that is on sends one beacon.
    void Beacons() {
        for (TestAp* ap : aps_) {
            if (!ap->on) continue;
            Bytes f = Header(0x80, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ap->bssid, ap->bssid);
            Bytes body = ap->BeaconBody();
            f.insert(f.end(), body.begin(), body.end());
            Deliver(f, ap->channel, ap->signal);
        }
    }
    // Runs the machine for `ns`, beaconing every 100 ms.
    void Run(vm::Nanoseconds ns) {
        // Beacons go out before each step, and the last step is cut to what is left: 250 ms gives
        // beacons at 0, 100 and 200 ms, then a 50 ms run.
        for (vm::Nanoseconds t = 0; t < ns; t += 100 * vm::kMillisecond) {
            Beacons();
            m_.RunFor(std::min<vm::Nanoseconds>(100 * vm::kMillisecond, ns - t));
        }
    }
    // The mask drops the two protocol-version bits, so `type` is a first byte such as 0x40 for
    // probe requests.
    std::vector<Sent> Of(std::uint8_t type) const {
        std::vector<Sent> out;
        for (const auto& s : sent)
            if ((s.frame[0] & 0xFC) == type) out.push_back(s);
        return out;
    }

    std::vector<Sent> sent;
    int withhold_acks = 0;  // acknowledgements the addressees of the next frames never send

  private:
    vm::Machine& m_;
    sim::RadioListener* station_ = nullptr;
    std::vector<TestAp*> aps_;
    // Starts away from TestAp's default channel 6, so a station has to tune before it hears a
    // default access point.
    std::uint8_t channel_ = 1;
};

// Serves both beacons and probe responses: an 8-byte zero timestamp, the interval 100, the
// capabilities, then the SSID, rates and channel elements.
inline Bytes TestAp::BeaconBody() const {
    Bytes b(8, 0);
    b.push_back(100);
    b.push_back(0);
    // 0x01 marks an infrastructure network and 0x10 privacy, giving 0x01 or 0x11.
    b.push_back(static_cast<std::uint8_t>(0x01 | (privacy ? 0x10 : 0)));
    b.push_back(0);
    b.push_back(0);
    b.push_back(static_cast<std::uint8_t>(ssid.size()));
    b.insert(b.end(), ssid.begin(), ssid.end());
    // The rates element, with the basic bit on 1, 2, 5.5 and 11 Mbit/s, then the id and length of
    // the channel element whose one byte follows.
    for (int x : {1, 4, 0x82, 0x84, 0x8B, 0x96, 3, 1}) b.push_back(static_cast<std::uint8_t>(x));
    b.push_back(channel);
    return b;
}

inline void TestAp::Handle(TestAir& air, const Bytes& f) {
    if (f.size() < 24) return;
    const std::uint8_t type = f[0] & 0xFC;
    const Mac6 sta = AddressAt(f, 10);
    const Mac6 a1 = AddressAt(f, 4);
    const Bytes body(f.begin() + 24, f.end());
    auto reply = [&](std::uint8_t t, const Bytes& b, std::uint8_t flags = 0) {
        Bytes r = Header(t, flags, sta, bssid, bssid);
        r.insert(r.end(), b.begin(), b.end());
        air.Deliver(r, channel, signal);
    };
    // Tested before the address check below, since probe requests are normally broadcast.
    if (type == 0x40) {
        auto s = Element(body, 0, 0);
        // A missing or empty SSID is a wildcard and gets an answer; another network's name gets
        // silence.
        if (s && !s->empty() && std::string(s->begin(), s->end()) != ssid) return;
        reply(0x50, BeaconBody());
        return;
    }
    if (a1 != bssid) return;
    if (type == 0xB0) {
        ++auth_requests;
        if (f[1] & 0x40) {  // shared key, third frame
            auto plain = WepOpen(key, body);
            // What decides is an ICV that checks out under `key` and transaction number 3 in byte
            // 2; the size test keeps that index in range.
            const bool ok = plain && plain->size() >= 6 && (*plain)[2] == 3;
            reply(0xB0, {1, 0, 4, 0, static_cast<std::uint8_t>(ok ? 0 : 15), 0});
            return;
        }
        const std::uint16_t alg = static_cast<std::uint16_t>(body.at(0) | body.at(1) << 8);
        if (alg == 0) {
            reply(0xB0, {0, 0, 2, 0, static_cast<std::uint8_t>(shared_key ? 13 : 0), 0});
        } else {
            // Algorithm 1, transaction 2, status 0, then the header of a challenge element (id 16,
            // 128 bytes).
            Bytes b{1, 0, 2, 0, 0, 0, 16, 128};
            for (unsigned i = 0; i < 128; ++i) b.push_back(static_cast<std::uint8_t>(i * 7u));
            reply(0xB0, b);
        }
        return;
    }
    if (type == 0x00 || type == 0x20) {
        last_assoc_request = body;
        // The fields are capabilities, status, the association id 1 with its two top bits set
        // (0xC001), and a two-rate element. Only the low byte of `assoc_status` goes out.
        reply(type == 0x00 ? 0x10 : 0x30, {0x01, 0x00, static_cast<std::uint8_t>(assoc_status), 0,
                                           0x01, 0xC0, 1, 2, 0x82, 0x84});
    }
}

}  // namespace adapter_test
