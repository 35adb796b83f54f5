// The relay's requests as the lab reads them: every field checked before it is used, every
// prefix of a good frame waits for more, and the statuses Windows turns back into the errors the
// machine's devices gave.
#include "lab/serve/relay_frames.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/le_bytes.h"

namespace {

// Byte by byte: GCC's bounds warning misreads a range insert into a vector just sized.
template <typename Bytes>
void Append(std::vector<std::uint8_t>& f, const Bytes& bytes) {
    // The old size is kept before the resize because the copied bytes start at that index. With
    // empty `bytes` the size stays the same and the loop does not run.
    const std::size_t at = f.size();
    f.resize(at + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) f[at + i] = static_cast<std::uint8_t>(bytes[i]);
}

constexpr std::uint32_t kQuery = 0x00170002;  // out-direct: the output travels in place
// Differs from kQuery only in the low two bits, which hold the transfer method: 0 is
// METHOD_BUFFERED, 2 is METHOD_OUT_DIRECT. A buffered request carries nothing after its input.
constexpr std::uint32_t kBuffered = 0x00170000;

// As it stands this is a good buffered request. Each test changes only the fields it is about, and
// nothing here checks them, so a broken frame is built the same way as a good one.
struct Frame {
    std::uint32_t magic = relay::kRequestMagic;
    std::uint32_t kind = relay::kControl;
    std::uint32_t code = kBuffered;
    std::uint32_t output_length = 4;
    std::string name = "dev1";
    std::vector<std::uint8_t> input = {1, 2, 3, 4};
    std::vector<std::uint8_t> output;  // sent for in-place codes
    // Added to the true size in the length field only; the bytes that follow stay as they are.
    std::int64_t length_change = 0;    // a length that lies
    std::int64_t name_length_change = 0;

    // Room for the header comes first and its fields are written last, because the length field
    // needs the final size. Name, input and output follow the header in that order.
    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> f(relay::request::kHeaderBytes);
        Append(f, name);
        Append(f, input);
        Append(f, output);
        le::Write32(f, 0, magic);
        // A negative change wraps in the unsigned sum, and the cut to 32 bits brings the intended
        // value back: a size of 36 with a change of -12 is written as 24.
        le::Write32(f, 4, static_cast<std::uint32_t>(f.size() + length_change));
        le::Write32(f, 8, 77);
        le::Write32(f, 12, kind);
        le::Write32(f, 16, code);
        le::Write32(f, 20, output_length);
        le::Write32(f, 24, static_cast<std::uint32_t>(name.size() + name_length_change));
        return f;
    }
};

TEST(RelayFrames, AGoodRequestIsReadWhole) {
    Frame buffered;
    Frame in_place;
    in_place.code = kQuery;
    // Four bytes, to agree with the default output_length of 4.
    in_place.output = {0xEE, 0xEE, 0xEE, 0xEE};
    Frame hello;
    hello.kind = relay::kHello;
    hello.name.clear();
    hello.input.clear();
    Frame edges;  // the first and last characters a name may hold
    edges.name = "!dev~";
    for (const Frame* f : {&buffered, &in_place, &hello, &edges}) {
        auto bytes = f->Bytes();
        const std::size_t size = bytes.size();
        // `used` must stop before this byte, or the reader would eat into the frame that follows.
        bytes.push_back(0x56);  // the next frame's first byte
        lab::RelayRequest r;
        std::size_t used = 0;
        std::string why;
        ASSERT_EQ(lab::ReadRelayRequest(bytes, r, used, why), lab::FrameRead::kRequest) << why;
        EXPECT_EQ(used, size);
        EXPECT_EQ(r.sequence, 77u);
        EXPECT_EQ(r.kind, f->kind);
        EXPECT_EQ(r.code, f->code);
        EXPECT_EQ(r.output_length, f->output_length);
        EXPECT_EQ(r.name, f->name);
        EXPECT_EQ(r.input, f->input);
        EXPECT_EQ(r.output, f->output);
    }
}

// An in-place request is used so that the cuts fall in the header, the name, the input and the
// caller's buffer. The loop starts with no bytes at all and stops one short of the whole frame.
TEST(RelayFrames, EveryPrefixOfARequestWaitsForMore) {
    Frame f;
    f.code = kQuery;
    f.output = {9, 9, 9, 9};
    const auto bytes = f.Bytes();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        lab::RelayRequest r;
        std::size_t used = 0;
        std::string why;
        EXPECT_EQ(lab::ReadRelayRequest(std::span(bytes).first(n), r, used, why),
                  lab::FrameRead::kIncomplete)
            << n << " bytes: " << why;
    }
}

TEST(RelayFrames, WhatIsNotARequestEndsTheChannel) {
    struct Case {
        const char* what;
        void (*spoil)(Frame&);
    };
    // Each case spoils a fresh default frame, whose header is followed by 4 bytes of name and 4 of
    // input. A length change of -12 therefore claims 4 bytes less than the header, and a name
    // length of 4 + 5 = 9 runs past the 8 bytes there are.
    const Case cases[] = {
        {"bad magic", [](Frame& f) { f.magic = relay::kAnswerMagic; }},
        {"length below the header", [](Frame& f) { f.length_change = -12; }},
        {"length beyond the largest request",
         [](Frame& f) { f.length_change = relay::kMaxRequest; }},
        {"unknown kind", [](Frame& f) { f.kind = 3; }},
        {"kind zero", [](Frame& f) { f.kind = 0; }},
        {"name longer than the frame", [](Frame& f) { f.name_length_change = 5; }},
        {"name longer than any device's",
         [](Frame& f) { f.name = std::string(relay::kMaxName + 1, 'a'); }},
        {"output beyond the largest", [](Frame& f) { f.output_length = relay::kMaxData + 1; }},
        {"control without a device", [](Frame& f) { f.name.clear(); }},
        {"name with a separator", [](Frame& f) { f.name = "a\\b"; }},
        {"name with a space", [](Frame& f) { f.name = "a b"; }},
        {"name with a control character", [](Frame& f) { f.name = "a\x01"; }},
        {"name with a high byte", [](Frame& f) { f.name = "a\x7F"; }},
        {"in place without the caller's buffer",
         [](Frame& f) {
             // The output stays empty while output_length is still 4. The input has to go too: the
             // header has no input length, so its four bytes could pass for the caller's buffer.
             f.code = kQuery;
             f.input.clear();
         }},
        {"input beyond the largest", [](Frame& f) { f.input.assign(relay::kMaxData + 1, 0); }},
    };
    for (const Case& c : cases) {
        Frame f;
        c.spoil(f);
        const auto bytes = f.Bytes();
        lab::RelayRequest r;
        std::size_t used = 0;
        std::string why;
        EXPECT_EQ(lab::ReadRelayRequest(bytes, r, used, why), lab::FrameRead::kBad) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(RelayFrames, TheLargestRequestsAreRead) {
    Frame f;
    f.name = std::string(relay::kMaxName, 'n');
    f.code = kQuery;
    f.input.assign(relay::kMaxData, 1);
    f.output_length = relay::kMaxData;
    f.output.assign(relay::kMaxData, 2);
    const auto bytes = f.Bytes();
    // Ties the constants together: kMaxRequest has to equal the header, the longest name and two
    // full buffers, so this frame sits on every limit at once.
    ASSERT_EQ(bytes.size(), relay::kMaxRequest);
    lab::RelayRequest r;
    std::size_t used = 0;
    std::string why;
    EXPECT_EQ(lab::ReadRelayRequest(bytes, r, used, why), lab::FrameRead::kRequest) << why;
    EXPECT_EQ(r.input.size(), relay::kMaxData);
    EXPECT_EQ(r.output.size(), relay::kMaxData);
}

TEST(RelayFrames, AnAnswerCarriesItsStatusCountAndOutput) {
    const std::uint8_t output[] = {0xAA, 0xBB, 0xCC};
    // The count, 2, differs from the 3 output bytes on purpose: the count must travel as given and
    // not be worked out from the output.
    const auto frame = lab::RelayAnswer(9, 0xC0000023, 2, output);
    ASSERT_EQ(frame.size(), relay::answer::kHeaderBytes + 3);
    EXPECT_EQ(le::Get32(frame, 0), relay::kAnswerMagic);
    EXPECT_EQ(le::Get32(frame, 4), frame.size());
    EXPECT_EQ(le::Get32(frame, 8), 9u);
    EXPECT_EQ(le::Get32(frame, 12), 0xC0000023u);
    EXPECT_EQ(le::Get32(frame, 16), 2u);
    EXPECT_EQ(std::memcmp(frame.data() + 20, output, 3), 0);
}

// Windows' own status-to-error table is the oracle: each status is the one whose error is the
// device's (as the NT status codes and their Win32 errors are published).
TEST(RelayFrames, EachDeviceErrorTravelsAsTheStatusWindowsMapsBackToIt) {
    // 9999 stands for an error without a row of its own; it gets 0xC0000001, the same status as
    // error 31.
    const struct {
        std::uint32_t win32, status;
    } rows[] = {
        {0, 0x00000000},   {1, 0xC0000010},    {21, 0xC00000A3},   {31, 0xC0000001},
        {50, 0xC00000BB},  {87, 0xC000000D},   {122, 0xC0000023},  {170, 0x80000011},
        {234, 0x80000005}, {1167, 0xC000009D}, {9999, 0xC0000001},
    };
    for (const auto& row : rows) EXPECT_EQ(lab::NtStatusFor(row.win32), row.status) << row.win32;
}

}  // namespace
