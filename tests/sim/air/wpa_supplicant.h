// A supplicant played by hand over a test radio: it answers the access point's handshake
// messages as a station would, and can be told to get them wrong.
#pragma once

#include "sim/air/eapol_key.h"
#include "tests/fixtures/air_fixture.h"

namespace airtest {

class HandSupplicant {
  public:
    HandSupplicant(vm::Scheduler& scheduler, TestRadio& radio, const MacAddress& bssid,
                   const std::string& ssid, const std::string& passphrase)
        : scheduler_(scheduler),
          radio_(radio),
          bssid_(bssid),
          ssid_(ssid),
          pmk_(*PmkFromPassphrase(passphrase, ssid)) {
        AppendElement(element_, kEidVendor, StandardWpaElement());
        for (std::size_t i = 0; i < snonce_.size(); ++i) {
            snonce_[i] = static_cast<std::uint8_t>(0x5A ^ i);
        }
    }

    const Bytes& element() const { return element_; }
    const Ptk& ptk() const { return ptk_; }
    const Bytes& gtk() const { return gtk_; }

    // Open authentication and association offering the standard WPA element.
    bool Join() {
        radio_.ClaimPrivacy(true);
        radio_.Secure({}, KeyRole::kSupplicant);
        seen_ = radio_.received().size();
        return radio_.Authenticate(bssid_, 0) == kStatusSuccess &&
               radio_.Associate(bssid_, ssid_, {{kEidVendor, StandardWpaElement()}}) ==
                   kStatusSuccess;
    }

    struct Message {
        EapolKey key;
        Bytes raw;
        bool protected_frame = false;
    };
    // The next EAPOL-Key frame from the access point within `wait`.
    std::optional<Message> Next(vm::Nanoseconds wait = 1500 * vm::kMillisecond) {
        std::optional<Message> found;
        scheduler_.RunUntil(
            [&] {
                for (; seen_ < radio_.received().size(); ++seen_) {
                    const auto& r = radio_.received()[seen_];
                    if (!r.ethernet || r.ethernet->type != kEtherTypeEapol) continue;
                    auto key = ParseEapolKey(r.ethernet->payload);
                    if (!key) continue;
                    found = Message{*key, r.ethernet->payload, r.status == RxStatus::kOk};
                    ++seen_;
                    return true;
                }
                return false;
            },
            wait);
        return found;
    }

    // Message 2 answering message 1; it fixes the PTK from the message's ANonce.
    EapolKey Message2(const EapolKey& message1) {
        ptk_ = DerivePtk(pmk_, bssid_, radio_.address(), message1.nonce, snonce_);
        EapolKey key;
        key.info = kKeyInfoVersionMd5Rc4 | kKeyInfoPairwise | kKeyInfoMic;
        key.key_length = kTkipKeyLength;
        key.replay = message1.replay;
        key.nonce = snonce_;
        key.data = element_;
        return key;
    }
    EapolKey Message4(const EapolKey& message3) {
        EapolKey key;
        key.info = kKeyInfoVersionMd5Rc4 | kKeyInfoPairwise | kKeyInfoMic;
        key.key_length = kTkipKeyLength;
        key.replay = message3.replay;
        return key;
    }
    // Group message 2; takes the group key out of group message 1.
    EapolKey Group2(const EapolKey& group1) {
        gtk_ = Rc4KeyData(group1.iv, ptk_.Kek(), group1.data);
        gtk_id_ = group1.KeyIndex();
        EapolKey key;
        key.info = static_cast<std::uint16_t>(kKeyInfoVersionMd5Rc4 | kKeyInfoMic | kKeyInfoSecure |
                                              (group1.info & kKeyInfoIndexMask));
        key.replay = group1.replay;
        return key;
    }

    // Sends a message signed under the PTK; with `install`, installs the keys as soon as it is
    // sealed, before anything can arrive (message 4 and the group key after it).
    void Send(const EapolKey& key, bool install = false) {
        SendRaw(BuildSignedEapolKey(key, ptk_.Kck()), install);
    }
    void SendRaw(const Bytes& eapol, bool install = false) {
        radio_.SendData(DsMode::kToAp, bssid_, bssid_, kEtherTypeEapol, eapol);
        if (install) InstallKeys();
        scheduler_.RunFor(5 * vm::kMillisecond);
    }
    // The keys as the station holds them: pairwise once message 4 is out, group once known.
    void InstallKeys() {
        SecurityConfig keys;
        keys.cipher = Cipher::kTkip;
        keys.pairwise_key = ptk_.KeyMaterial();
        keys.group_key = gtk_;
        keys.group_key_id = gtk_id_;
        radio_.Secure(keys, KeyRole::kSupplicant);
    }
    void SetSnonce(std::uint8_t fill) { snonce_.fill(fill); }

    // The whole exchange, answered correctly; true when every message came.
    bool Handshake() {
        auto m1 = Next();
        if (!m1) return false;
        Send(Message2(m1->key));
        auto m3 = Next();
        if (!m3) return false;
        Send(Message4(m3->key), true);
        auto g1 = Next();
        if (!g1) return false;
        Send(Group2(g1->key), true);
        return true;
    }

  private:
    vm::Scheduler& scheduler_;
    TestRadio& radio_;
    MacAddress bssid_;
    std::string ssid_;
    Pmk pmk_;
    Nonce snonce_{};
    Ptk ptk_;
    Bytes gtk_;
    std::uint8_t gtk_id_ = 0;
    Bytes element_;
    std::size_t seen_ = 0;
};

}  // namespace airtest
