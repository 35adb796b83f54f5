// The capture, read back by tshark: two test radios exchange open, WEP and TKIP traffic and
// tshark, given the keys, decrypts it and finds the payloads.
#include "sim/air/capture.h"

#include <cstdio>

#include "tests/fixtures/air_fixture.h"
#include "tests/fixtures/tshark.h"
#include "tests/fixtures/wpa_handshake.h"

namespace airtest {
namespace {

// Its payload reaches tshark's data.data field, which the searches below read.
constexpr std::uint16_t kLocalType = 0x88B5;  // local experimental EtherType: shown as raw data

// One 30-byte frame goes through a tap, and the file is then checked byte by byte at fixed
// offsets, so a change to the radiotap layout must be matched here.
TEST(PcapWriter, WritesRadiotapRecords) {
    vm::Scheduler scheduler;
    Medium medium(scheduler);
    const std::string path = tshark::TempPath("air-pcap");
    std::string error;
    auto writer = PcapWriter::Open(path, &error);
    ASSERT_NE(writer, nullptr) << error;
    medium.AddTap(writer.get());
    medium.SetTransmitLevel("a", -61);
    TestRadio a(medium, "a", Mac(1), 14);
    a.Send(Bytes(30, 0x80), sim::kRate5_5M);
    scheduler.RunFor(vm::kMillisecond);
    // The writer is destroyed before the file is opened for reading, and the scheduler does not
    // run again after that, so the tapped medium has no further frame to hand over.
    writer.reset();

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The buffer is larger than the 86 bytes expected, so extra output would show up in the size
    // check instead of being cut off.
    Bytes bytes(200);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    std::remove(path.c_str());
    // File header, record header, radiotap header and frame; the frame is stored without an FCS,
    // or the total would be four higher.
    ASSERT_EQ(bytes.size(), 24u + 16u + 16u + 30u);
    EXPECT_EQ(bytes[20], 127);  // link type
    // The radiotap header starts after the 24-byte file header and the 16-byte record header.
    const std::size_t rt = 40;
    EXPECT_EQ(bytes[rt + 2], 16);                           // radiotap length
    EXPECT_EQ(bytes[rt + 9], 11);                           // rate, 500 kbit/s units
    // The frequency is little-endian: 0xB4 | 0x09 << 8 = 180 + 2304 = 2484 MHz.
    EXPECT_EQ(bytes[rt + 10] | bytes[rt + 11] << 8, 2484);  // channel 14
    EXPECT_EQ(static_cast<std::int8_t>(bytes[rt + 14]), -61);

    EXPECT_EQ(PcapWriter::Open("/nonexistent-dir/x.pcap", &error), nullptr);
    EXPECT_NE(error.find("/nonexistent-dir/x.pcap"), std::string::npos);
}

TEST(Capture, TsharkDecryptsOpenWepAndTkipExchanges) {
    if (!tshark::Available()) GTEST_SKIP() << "tshark is not installed";
    vm::Scheduler scheduler;
    Medium medium(scheduler);
    const std::string path = tshark::TempPath("air-exchange");
    std::string error;
    auto writer = PcapWriter::Open(path, &error);
    ASSERT_NE(writer, nullptr) << error;
    medium.AddTap(writer.get());

    const MacAddress bssid = Mac(0xA0);
    TestRadio ap(medium, "ap-side", bssid, 6);
    TestRadio sta(medium, "sta", Mac(0x51), 6);
    // Running 2 ms after each frame puts it on the air and in the capture before the next step,
    // which may replace the radios' keys.
    auto send = [&](TestRadio& from, DsMode mode, const MacAddress& to, const std::string& text) {
        from.SendData(mode, bssid, to, kLocalType, Bytes(text.begin(), text.end()));
        scheduler.RunFor(2 * vm::kMillisecond);
    };
    auto accepted = [](TestRadio& radio, const std::string& text) {
        for (const auto& r : radio.received()) {
            if (r.ethernet && r.ethernet->payload == Bytes(text.begin(), text.end())) return true;
        }
        return false;
    };

    send(ap, DsMode::kAdhoc, sta.address(), "open-from-a");
    send(sta, DsMode::kAdhoc, ap.address(), "open-from-b");

    const Bytes wep_key{0x5A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                        0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    SecurityConfig wep;
    wep.cipher = Cipher::kWep;
    // The key sits in slot 1 and wep_tx_key selects that slot; the two must agree, and both radios
    // get the same configuration.
    wep.wep_keys[1] = wep_key;
    wep.wep_tx_key = 1;
    ap.Secure(wep, KeyRole::kPeer);
    sta.Secure(wep, KeyRole::kPeer);
    send(ap, DsMode::kAdhoc, sta.address(), "wep-from-a");
    send(sta, DsMode::kAdhoc, ap.address(), "wep-from-b");

    // TKIP: a four-way handshake on the air gives tshark the pairwise key.
    std::array<std::uint8_t, 32> pmk{};
    // Fixed values keep the run repeatable: the PMK is C0 to DF, anonce counts 0, 3, ... 93 and
    // snonce runs from 200 down to 169.
    Nonce anonce{}, snonce{};
    for (int i = 0; i < 32; ++i) {
        pmk[i] = static_cast<std::uint8_t>(0xC0 + i);
        anonce[i] = static_cast<std::uint8_t>(i * 3);
        snonce[i] = static_cast<std::uint8_t>(200 - i);
    }
    // tshark has to reach this same PTK by itself, from the PMK it is given and the addresses and
    // nonces it reads in the captured handshake.
    const Ptk ptk = DerivePtk(pmk, bssid, sta.address(), anonce, snonce);
    const auto messages = HandshakeMessages(ptk, anonce, snonce);
    // The empty configuration replaces the WEP one, so the handshake goes out readable; tshark
    // needs its nonces.
    ap.Secure({}, KeyRole::kAuthenticator);
    sta.Secure({}, KeyRole::kSupplicant);
    for (int i = 0; i < 4; ++i) {
        // Messages 0 and 2 come from the authenticator, 1 and 3 from the supplicant.
        if (i % 2 == 0) {
            ap.SendRawMsdu(DsMode::kFromAp, bssid, sta.address(), messages[i]);
        } else {
            sta.SendRawMsdu(DsMode::kToAp, bssid, bssid, messages[i]);
        }
        scheduler.RunFor(2 * vm::kMillisecond);
    }
    SecurityConfig tkip;
    tkip.cipher = Cipher::kTkip;
    // The pairwise key is installed after the fourth message has gone out. The two roles must be
    // opposite, because TKIP uses a different Michael key for each direction.
    tkip.pairwise_key = ptk.KeyMaterial();
    ap.Secure(tkip, KeyRole::kAuthenticator);
    sta.Secure(tkip, KeyRole::kSupplicant);
    send(sta, DsMode::kToAp, bssid, "tkip-from-b");
    send(ap, DsMode::kFromAp, sta.address(), "tkip-from-a");
    // The writer stays open while tshark reads the file, so buffered records have to be pushed out
    // first.
    writer->Flush();

    // Our own radios accepted everything.
    for (const char* text : {"open-from-b", "wep-from-b", "tkip-from-b"}) {
        EXPECT_TRUE(accepted(ap, text)) << text;
    }
    for (const char* text : {"open-from-a", "wep-from-a", "tkip-from-a"}) {
        EXPECT_TRUE(accepted(sta, text)) << text;
    }

    // The leading space matters: this string is appended directly after a closing quote in the
    // commands below.
    const std::string fields = " -T fields -e data.data";
    const std::string plain = tshark::Read(path, fields);
    const std::string with_wep =
        tshark::Read(path,
                     "-o wlan.enable_decryption:TRUE -o "
                     "'uat:80211_keys:\"wep\",\"5a0102030405060708090a0b0c\"'" +
                         fields);
    // 32 bytes become 64 hex digits, the form in which tshark takes a wpa-psk entry as the key
    // itself and not as a passphrase.
    std::string pmk_hex;
    for (auto b : pmk) pmk_hex += tshark::Hex(std::string(1, static_cast<char>(b)));
    const std::string with_psk =
        tshark::Read(path, "-o wlan.enable_decryption:TRUE -o 'uat:80211_keys:\"wpa-psk\",\"" +
                               pmk_hex + "\"'" + fields);

    for (const char* text : {"open-from-a", "open-from-b"}) {
        EXPECT_NE(plain.find(tshark::Hex(text)), std::string::npos) << text;
    }
    // Without this check, finding the texts in the keyed reads would not prove that the keys were
    // what revealed them.
    for (const char* text : {"wep-from-a", "wep-from-b", "tkip-from-a", "tkip-from-b"}) {
        EXPECT_EQ(plain.find(tshark::Hex(text)), std::string::npos) << text << " went out in clear";
    }
    for (const char* text : {"wep-from-a", "wep-from-b"}) {
        EXPECT_NE(with_wep.find(tshark::Hex(text)), std::string::npos) << text;
    }
    for (const char* text : {"tkip-from-a", "tkip-from-b"}) {
        EXPECT_NE(with_psk.find(tshark::Hex(text)), std::string::npos) << text;
    }
    // tshark also sees the radiotap fields.
    const std::string radio =
        tshark::Read(path, "-T fields -e wlan_radio.channel -e wlan_radio.data_rate -c 1");
    // The -c 1 option limits the output to the first packet, open-from-a, sent on channel 6 at 11
    // Mbit/s; tshark separates fields with a tab.
    EXPECT_EQ(radio, "6\t11\n");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace airtest
