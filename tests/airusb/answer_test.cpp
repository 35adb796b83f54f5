// Which answer a pending request takes on airusb: one of its own kind that comes while it is under
// way, and for a record read the record it asked for. Answers of another kind, repeated answers
// and the late answer of an abandoned request are someone else's.
#include "core/chip_codes.h"
#include "core/private/private_oids.h"
#include "core/requests/oids.h"
#include "platform/kernel/le_bytes.h"
#include "tests/fixtures/airusb_bench.h"

namespace bench {
namespace {

constexpr vm::Nanoseconds kPatience = 3 * vm::kSecond;  // beyond the request countdown's abort

class AirusbAnswers : public AirusbTest {
  protected:
    ndis::Adapter* StartConnected() {
        ndis::Adapter* a = Start();
        // Link speed and BSSID are read from the chip only while the medium is connected.
        Usb(a)->core.media_disconnected = 0;
        return a;
    }
    ULONG Value(ndis::Adapter* a, NDIS_OID oid) {
        const ndis::RequestResult r = host.Query(a, oid, 4, kPatience);
        EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS) << std::hex << oid;
        return le::Get32(r.buffer, 0);
    }
};

struct WrongAnswer {
    const char* what;
    NDIS_OID oid;
    void (*fault)(sim::adapter::UsbAdapter& model);
    NDIS_STATUS status;
};

// The sound answer is asked again afterwards: the wrong one left nothing behind.
TEST_F(AirusbAnswers, AQueryRefusesAnAnswerOfAnotherRecordOrKind) {
    const WrongAnswer cases[] = {
        {"bssid answered with another record", OID_802_11_BSSID,
         [](sim::adapter::UsbAdapter& m) {
             m.chip().faults().record_wrong_id[core::kRecordCurrentBssid] = 0xFD43;
         },
         NDIS_STATUS_FAILURE},
        {"link speed answered as a command", OID_GEN_LINK_SPEED,
         [](sim::adapter::UsbAdapter& m) { m.usb().faults().wrong_type = 0x8001; },
         NDIS_STATUS_DEVICE_FAILED},
        {"signal answered as a memory read", OID_802_11_RSSI,
         [](sim::adapter::UsbAdapter& m) { m.usb().faults().wrong_type = 0x8005; },
         NDIS_STATUS_DEVICE_FAILED},
    };
    ndis::Adapter* a = StartConnected();
    for (const WrongAnswer& c : cases) {
        SCOPED_TRACE(c.what);
        const ndis::RequestResult sound = host.Query(a, c.oid, 8, kPatience);
        ASSERT_EQ(sound.status, NDIS_STATUS_SUCCESS);
        c.fault(model);
        const ndis::RequestResult r = host.Query(a, c.oid, 8, kPatience);
        EXPECT_TRUE(r.pended);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.bytes_done, 0u);
        model.chip().faults().record_wrong_id.clear();
        const ndis::RequestResult again = host.Query(a, c.oid, 8, kPatience);
        EXPECT_EQ(again.status, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(again.buffer, sound.buffer);
    }
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// A signal read abandoned by its countdown is answered after the next request went out: that
// answer is the signal record, never the link speed.
TEST_F(AirusbAnswers, TheLateAnswerOfAnAbandonedReadAnswersNoLaterQuery) {
    ndis::Adapter* a = StartConnected();
    const ULONG speed = Value(a, OID_GEN_LINK_SPEED);
    model.usb().faults().held_responses = 1;
    EXPECT_EQ(host.Query(a, OID_802_11_RSSI, 4, kPatience).status, NDIS_STATUS_DEVICE_FAILED);
    const ndis::RequestResult r = host.Query(a, OID_GEN_LINK_SPEED, 4, kPatience);
    EXPECT_NE(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.bytes_done, 0u);
    EXPECT_EQ(Value(a, OID_GEN_LINK_SPEED), speed);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// The rate sequence is a port disable, two record writes and a port enable; every answer comes
// twice. The repeats of one step's answer must not pass for the next step's.
TEST_F(AirusbAnswers, WithEveryAnswerRepeatedARateSetReportsItsPortEnable) {
    ndis::Adapter* a = Start();
    model.usb().faults().duplicate_responses = -1;
    model.chip().faults().fail_code = core::kCmdEnablePort;
    model.chip().faults().fail_count = 1;
    const std::vector<std::uint8_t> mask = {0x03, 0x00};
    const ndis::RequestResult failed = host.Set(a, core::OID_AIR_RATE_MASK, mask, kPatience);
    EXPECT_EQ(failed.status, NDIS_STATUS_FAILURE);
    EXPECT_EQ(failed.bytes_done, 0u);
    // The repeat of the failed enable comes after the set ended and is nobody's. (Had the next
    // command gone out before it came, it would pass for that one's: answers carry no number.)
    machine.RunFor(vm::kMillisecond);

    const std::vector<std::uint8_t> other = {0x0F, 0x00};
    EXPECT_EQ(host.Set(a, core::OID_AIR_RATE_MASK, other, kPatience).status, NDIS_STATUS_SUCCESS);
    const auto* rates = model.chip().ConfigWords(core::kRecordTxRate);
    ASSERT_NE(rates, nullptr);
    EXPECT_EQ(*rates, std::vector<std::uint16_t>{0x0F});
    EXPECT_EQ(host.Query(a, OID_802_11_RSSI, 4, kPatience).status, NDIS_STATUS_SUCCESS);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

}  // namespace
}  // namespace bench
