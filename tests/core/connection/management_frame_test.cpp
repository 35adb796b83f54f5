// Management frames as event dispatch hands them over: which kinds reach the BSS list and which
// the association record, the body lengths accepted, and the association record's contents.
#include "core/datapath/management_frame.h"

#include "core/datapath/receive_descriptor.h"
#include "platform/kernel/le_bytes.h"
#include "tests/fixtures/sequence_fixture.h"

namespace seqbench {
namespace {

const std::vector<UCHAR> kBssid{0x02, 0x00, 0x00, 0x00, 0x01, 0x06};

// The 60-byte receive header with the frame kind, the BSSID and the body length, then the body.
std::vector<UCHAR> Frame(UCHAR kind, const std::vector<UCHAR>& body) {
    std::vector<UCHAR> frame(core::kReceiveHeaderBytes, 0);
    frame[core::rx::kFrameType] = kind;
    std::copy(kBssid.begin(), kBssid.end(), frame.begin() + core::rx::kAddress3);
    le::Write16(frame, core::rx::kDataLength, static_cast<USHORT>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// Capability, status code and association id, then the elements.
std::vector<UCHAR> ResponseBody(USHORT status, const std::vector<UCHAR>& elements) {
    std::vector<UCHAR> body{0x11, 0x00, static_cast<UCHAR>(status), 0x00, 0x01, 0xC0};
    body.insert(body.end(), elements.begin(), elements.end());
    return body;
}

std::vector<UCHAR> Rates(UCHAR count) {
    std::vector<UCHAR> e{1, count};
    for (UCHAR n = 0; n < count; ++n) e.push_back(static_cast<UCHAR>(0x82 + n));
    return e;
}

class ManagementFrameTest : public SequenceTest {
  protected:
    std::span<const UCHAR> Info() const { return ctx->connection.association_info; }
    std::vector<UCHAR> CurrentBssid() const {
        return {ctx->connection.current_bssid, ctx->connection.current_bssid + 6};
    }
    void Clear() {
        ctx->bss_count = 0;
        NdisZeroMemory(ctx->connection.association_info, core::kAssociationInfoBytes);
        NdisZeroMemory(ctx->connection.current_bssid, 6);
    }
};

TEST_F(ManagementFrameTest, ConnectionEachKindGoesToItsPlaceAndOverlongBodiesNowhere) {
    Begin();
    struct Case {
        const char* name;
        UCHAR kind;
        std::size_t body;
        bool listed, recorded;
        std::size_t short_by = 0;  // the frame ends this many bytes before its body length
    };
    const Case cases[] = {
        {"beacon", 0x80, 40, true, false},
        {"probe response", 0x50, 40, true, false},
        {"association response", 0x10, 40, false, true},
        {"reassociation response", 0x30, 40, false, true},
        {"probe request", 0x40, 40, false, false},
        {"authentication", 0xB0, 40, false, false},
        {"longest beacon body", 0x80, 511, true, false},
        {"beacon body of 512", 0x80, 512, false, false},
        {"association response body of 512", 0x10, 512, false, false},
        {"beacon cut short", 0x80, 40, false, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Clear();
        std::vector<UCHAR> frame = Frame(k.kind, ResponseBody(0, std::vector<UCHAR>(k.body - 6)));
        frame.resize(frame.size() - k.short_by);
        core::ProcessManagementFrame(ctx, frame);
        EXPECT_EQ(ctx->bss_count, k.listed ? 1u : 0u);
        EXPECT_EQ(le::Get16(Info(), 24), k.recorded ? 7 : 0);
        EXPECT_EQ(CurrentBssid(), k.recorded ? kBssid : std::vector<UCHAR>(6, 0));
    }
}

// The record holds the BSSID, the fixed fields and the rates element when it is first and fits
// both the body and the record's 64 bytes; only an accepted association names the current BSSID.
TEST_F(ManagementFrameTest, ConnectionTheAssociationRecordKeepsWhatFitsAndTheBssidOfAnAcceptance) {
    Begin();
    struct Case {
        const char* name;
        std::vector<UCHAR> body;
        ULONG elements;
        bool accepted;
    };
    std::vector<UCHAR> past_body = ResponseBody(0, Rates(4));
    past_body.pop_back();
    const Case cases[] = {
        {"accepted with rates", ResponseBody(0, Rates(4)), 6, true},
        {"refused", ResponseBody(17, Rates(4)), 6, false},
        {"rates running past the body", past_body, 0, true},
        {"rates not first", ResponseBody(0, {0, 2, 'a', 'b'}), 0, true},
        {"rates filling the record", ResponseBody(0, Rates(62)), 64, true},
        {"rates one byte beyond the record", ResponseBody(0, Rates(63)), 0, true},
        {"one element byte", ResponseBody(0, {1}), 0, true},
        {"fixed fields alone", ResponseBody(0, {}), 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Clear();
        core::ProcessManagementFrame(ctx, Frame(0x10, k.body));
        EXPECT_EQ(std::vector<UCHAR>(Info().begin() + 10, Info().begin() + 16), kBssid);
        EXPECT_EQ(le::Get16(Info(), 24), 7);
        EXPECT_EQ(std::vector<UCHAR>(Info().begin() + 26, Info().begin() + 32),
                  std::vector<UCHAR>(k.body.begin(), k.body.begin() + 6));
        EXPECT_EQ(le::Get32(Info(), 36), 104u);
        EXPECT_EQ(le::Get32(Info(), 32), k.elements);
        EXPECT_EQ(std::vector<UCHAR>(Info().begin() + 104, Info().begin() + 104 + k.elements),
                  std::vector<UCHAR>(k.body.begin() + 6, k.body.begin() + 6 + k.elements));
        EXPECT_EQ(CurrentBssid(), k.accepted ? kBssid : std::vector<UCHAR>(6, 0));
    }
    // A body too short for the fixed fields leaves the record alone.
    Clear();
    core::ProcessManagementFrame(ctx, Frame(0x10, {0x11, 0, 0, 0, 1}));
    EXPECT_EQ(le::Get16(Info(), 24), 0);
    EXPECT_EQ(CurrentBssid(), std::vector<UCHAR>(6, 0));
}

}  // namespace
}  // namespace seqbench
