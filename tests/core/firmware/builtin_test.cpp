// The built-in metafile: its six images as the drivers' documentation lists them, the record order
// each image keeps, and srec_info reading its records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "core/firmware/builtin_metafile.h"
#include "tests/core/firmware/srec.h"

namespace {

using namespace fwtest;

struct ImageView {
    std::string name;
    std::vector<USHORT> identity;  // component, variant, major, minor
    std::vector<USHORT> platforms;
    std::vector<USHORT> interface3;  // role, bottom, top
    ULONG start = 0;
    std::string order;  // one letter per run of record kinds
    std::string text;   // from the S4 to the S6, inclusive
    // The image as selection hands it out: from the end of its S4 record to the next S4.
    std::size_t body = 0;
    std::size_t end = 0;
    std::size_t plugs = 0;
};

char Kind(const core::SRecord& r) {
    if (r.type != 3) return static_cast<char>('0' + r.type);
    if (r.address >= core::kInfoRecords) return 'I';
    if (r.address >= core::kCrcRecords) return 'C';
    if (r.address >= core::kPlugRecords) return 'P';
    return 'D';
}

USHORT W(const core::SRecord& r, int i) {
    return static_cast<USHORT>(r.data[2 * i] | (r.data[2 * i + 1] << 8));
}

// Walks the S4 chain, checking that every link lands on an S4 record.
std::vector<ImageView> Images() {
    const auto text = core::BuiltinMetafile();
    std::vector<ImageView> out;
    std::size_t at = 0;
    for (;;) {
        core::SRecord r{};
        EXPECT_EQ(text[at], 'S');
        ULONG used = core::ParseRecord(text.subspan(at), r);
        EXPECT_EQ(r.type, 4);
        if (used == 0 || r.type != 4) return out;
        const ULONG next = r.address;
        ImageView v;
        const std::size_t begin = at;
        std::size_t pos = at + used;
        v.body = pos;
        v.end = next == 0 ? text.size() : next;
        v.order = "4";
        for (;;) {
            used = core::ParseRecord(text.subspan(pos), r);
            if (used == 0) break;
            pos += used;
            if (v.order.back() != Kind(r)) v.order += Kind(r);
            if (r.type == 7) v.start = r.address;
            if (Kind(r) == 'P') ++v.plugs;
            if (Kind(r) == 'I' && W(r, 1) == 1) v.identity = {W(r, 2), W(r, 3), W(r, 4), W(r, 5)};
            if (Kind(r) == 'I' && W(r, 1) == 4) v.platforms.push_back(W(r, 2));
            if (Kind(r) == 'I' && W(r, 1) == 2 && W(r, 3) == 3)
                v.interface3 = {W(r, 2), W(r, 5), W(r, 6)};
            if (Kind(r) == 'I' && W(r, 1) == 0x8001)
                v.name = reinterpret_cast<const char*>(&r.data[4]);
            if (r.type == 6) break;
        }
        v.text.assign(reinterpret_cast<const char*>(&text[begin]), pos - begin);
        out.push_back(v);
        if (next == 0) return out;
        EXPECT_GT(next, pos);
        at = next;
    }
}

std::vector<USHORT> Range(USHORT low, USHORT high) {
    std::vector<USHORT> v;
    for (ULONG p = low; p <= high; ++p) v.push_back(static_cast<USHORT>(p));
    return v;
}

TEST(FirmwareBuiltin, SixImagesAsListed) {
    const auto images = Images();
    ASSERT_EQ(images.size(), 6u);
    auto six = Range(0x800A, 0x800E);
    for (auto r : {Range(0x8012, 0x801D), Range(0x8021, 0x8024)})
        six.insert(six.end(), r.begin(), r.end());
    const struct {
        const char* name;
        std::vector<USHORT> identity;
        std::vector<USHORT> platforms;
        ULONG start;
        std::vector<USHORT> interface3;
    } want[] = {
        {"AF010104.HEX",
         {0x15, 4, 1, 1},
         {0x800A, 0x800B, 0x8012, 0x8016, 0x801A, 0x8021},
         0x3F0000,
         {0, 4, 5}},
        {"AK010104.HEX",
         {0x15, 4, 1, 1},
         {0x800C, 0x8013, 0x8017, 0x801B, 0x8022},
         0x3F0000,
         {0, 4, 5}},
        {"PM010102.HEX",
         {0x15, 2, 1, 1},
         {0x800E, 0x8015, 0x8019, 0x801D, 0x8024},
         0x3F0000,
         {0, 4, 4}},
        {"r1010701.hex", {0x1F, 1, 1, 7}, {0x8002, 0x8003, 0x8004, 0x8008}, 0x0F8C01, {1, 1, 2}},
        {"ru010706.hex",
         {0x1F, 6, 1, 7},
         {0x800A, 0x800F, 0x8010, 0x8011, 0x801E, 0x801F, 0x8020, 0x8025, 0x8026, 0x8027},
         0x3F1801,
         {1, 4, 4}},
        {"RF010800.hex", {0x1F, 0, 1, 8}, six, 0x3F0C01, {1, 4, 4}},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(images[i].name, want[i].name);
        EXPECT_EQ(images[i].identity, want[i].identity);
        EXPECT_EQ(images[i].platforms, want[i].platforms);
        EXPECT_EQ(images[i].start, want[i].start);
        EXPECT_EQ(images[i].interface3, want[i].interface3);
        EXPECT_EQ(images[i].order, "4I7PCD6");
        EXPECT_GE(images[i].plugs, 2u);
    }
}

TEST(FirmwareBuiltin, PrimaryImagesFillPrimaryRam) {
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    const auto images = Images();
    for (std::size_t i = 0; i < 3; ++i) {
        core::ParsedImage p{};
        const std::string body =
            images[i].text.substr(images[i].text.find('\n') + 1);  // after the S4
        ASSERT_TRUE(core::ParseImage(nullptr, Text(body), p));
        ULONG low = 0xFFFFFFFF, high = 0;
        for (const auto* s : List(p.segments)) {
            EXPECT_LE(s->length, 1024);
            low = std::min(low, s->address);
            high = std::max(high, s->address + s->length - 1);
        }
        EXPECT_EQ(low, 0x7E0000u);
        EXPECT_EQ(high, 0x7E17FFu);
        // Plugs of 2 to 128 bytes, the file name among them, and a CRC record with a non-zero flag.
        bool file_name = false;
        for (ULONG at = 0; at < p.plugs->length; at += 12) {
            ULONG item = 0, length = 0;
            for (ULONG b = 0; b < 4; ++b) {
                item |= static_cast<ULONG>(core::BlockByte(*p.plugs, at + b)) << (8 * b);
                length |= static_cast<ULONG>(core::BlockByte(*p.plugs, at + 8 + b)) << (8 * b);
            }
            file_name = file_name || item == 0xFFFFFFFF;
            EXPECT_GE(length, 2u);
            EXPECT_LE(length, 128u);
        }
        EXPECT_TRUE(file_name);
        EXPECT_NE(p.crc_flag, 0u);
        core::FreeSegments(p.segments);
        core::FreeBlock(p.plugs);
        core::FreeBlock(p.info);
    }
}

TEST(FirmwareBuiltin, SelectsByPlatformAndRange) {
    const auto metafile = core::BuiltinMetafile();
    const auto images = Images();
    auto pick = [&](USHORT platform, USHORT component, core::InterfaceRange range) -> std::string {
        ULONG at = 0, length = 0;
        if (core::SelectImage(metafile, platform, component, range, &at, &length) !=
            NDIS_STATUS_SUCCESS)
            return "none";
        for (const auto& v : images) {
            if (at == v.body && length == v.end - v.body) return v.name;
        }
        return "?";
    };
    EXPECT_EQ(pick(0x800A, 0x15, {}), "AF010104.HEX");
    EXPECT_EQ(pick(0x800A, 0x1F, {{0, 3, 4, 4, 5}}), "ru010706.hex");
    EXPECT_EQ(pick(0x800B, 0x1F, {{0, 3, 4, 4, 5}}), "RF010800.hex");
    EXPECT_EQ(pick(0x8003, 0x1F, {{0, 3, 4, 4, 5}}), "none");  // r1 acts on 1..2 only
    EXPECT_EQ(pick(0x8003, 0x1F, {{0, 3, 1, 1, 2}}), "r1010701.hex");
    EXPECT_EQ(pick(0x800C, 0x15, {}), "AK010104.HEX");  // starts with the same records as AF
    EXPECT_EQ(pick(0x800E, 0x15, {}), "PM010102.HEX");
    EXPECT_EQ(pick(0x8001, 0x15, {}), "none");
}

// srec_info does not know the chain records (S4) of the metafile format, and reads S6 as a record
// count; it gets each image's S3 records after a header record, with its S7 last, which is
// everything a standard reader can check: record syntax, checksums, addresses and the start
// address.
TEST(FirmwareBuiltin, SrecInfoReadsEveryImage) {
    if (std::system("command -v srec_info >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "srec_info not installed";
    const auto dir =
        std::filesystem::temp_directory_path() / ("velor_metafile_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const auto& image : Images()) {
        std::string records, start;
        std::size_t at = 0;
        while (at < image.text.size()) {
            const std::size_t end = std::min(image.text.find('\n', at), image.text.size() - 1);
            const std::string line = image.text.substr(at, end + 1 - at);
            at = end + 1;
            if (line.rfind("S3", 0) == 0) records += line;
            if (line.rfind("S7", 0) == 0)
                start = line;  // its line end is part of the record's line
        }
        const auto file = dir / image.name;
        // A header record, which standard readers expect and the metafile format has no place for.
        std::ofstream(file, std::ios::binary) << Rec(0, 0, {'H', 'D', 'R'}) << records << start;
        const auto out = dir / "out.txt";
        const std::string cmd = "srec_info -disable-sequence-warnings " + file.string() + " > " +
                                out.string() + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << image.name;
        std::ifstream in(out);
        const std::string report((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        EXPECT_EQ(report.find("warning"), std::string::npos) << report;
        char want[64];
        std::snprintf(want, sizeof want, "Execution Start Address: %08X", image.start);
        EXPECT_NE(report.find(want), std::string::npos) << report;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
