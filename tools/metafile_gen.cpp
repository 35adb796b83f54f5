// metafile_gen: builds the built-in firmware metafile from its description (builtin_metafile.toml)
// and writes it twice: as S-record text, and as a C++ source that embeds that text in the driver.
//
//   metafile_gen DESCRIPTION.toml OUT.hex OUT.cpp
#include <toml++/toml.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/srec_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kHeaderSize = 64;
constexpr std::uint16_t kMagic = 0x4656;
constexpr std::uint32_t kPlugRecords = 0xFF000000;
constexpr std::uint32_t kCrcRecords = 0xFF100000;
constexpr std::uint32_t kInfoRecords = 0xFF200000;

struct Plug {
    std::uint32_t item;
    std::uint32_t length;
};

struct Image {
    std::string name;
    std::uint16_t component, variant, major, minor, patch, level;
    std::vector<std::uint16_t> platforms;
    std::uint32_t start, entry, size;
    bool supplier;
    std::uint16_t bottom, top;
};

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
Bytes Words(const std::vector<std::uint32_t>& words) {
    Bytes b(2 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) Put16(b, 2 * i, words[i]);
    return b;
}

// One S-record: type, count, 4-byte big-endian address, data, checksum.
std::string Record(int type, std::uint32_t address, const Bytes& data) {
    if (data.size() > 250) throw std::runtime_error("record data over 250 bytes");
    return srec::Record(type, address, data);
}

std::uint32_t Number(const toml::node_view<const toml::node>& node, const char* what) {
    auto v = node.value<std::int64_t>();
    if (!v || *v < 0 || *v > 0xFFFFFFFFll)
        throw std::runtime_error(std::string("missing or bad ") + what);
    return static_cast<std::uint32_t>(*v);
}

std::uint16_t Word(const toml::node_view<const toml::node>& node, const char* what) {
    const std::uint32_t v = Number(node, what);
    if (v > 0xFFFF) throw std::runtime_error(std::string(what) + " over 16 bits");
    return static_cast<std::uint16_t>(v);
}

Image ReadImage(const toml::table& t) {
    Image im{};
    const toml::node& node = t;
    const toml::node_view<const toml::node> v{node};
    im.name = v["name"].value_or(std::string{});
    if (im.name.empty() || im.name.size() > 27)
        throw std::runtime_error("image needs a name of 1..27 characters");
    im.component = Word(v["component"], "component");
    im.variant = Word(v["variant"], "variant");
    im.major = Word(v["version"][0], "major version");
    im.minor = Word(v["version"][1], "minor version");
    im.patch = Word(v["patch"], "patch");
    im.level = v["level"] ? Word(v["level"], "level") : 0;
    if (const auto* list = t["platforms"].as_array()) {
        for (const auto& p : *list)
            im.platforms.push_back(Word(toml::node_view<const toml::node>{p}, "platform"));
    }
    if (im.platforms.empty()) throw std::runtime_error(im.name + ": no platforms");
    im.start = Number(v["start"], "start");
    if (im.start == 0) throw std::runtime_error(im.name + ": start address 0");
    im.entry = v["entry"] ? Number(v["entry"], "entry") : (im.start & ~1u);
    im.size = Number(v["size"], "size");
    const std::string role = v["interface"]["role"].value_or(std::string{});
    if (role != "supplier" && role != "actor")
        throw std::runtime_error(im.name + ": role is supplier or actor");
    im.supplier = role == "supplier";
    im.bottom = Word(v["interface"]["bottom"], "bottom");
    im.top = Word(v["interface"]["top"], "top");
    return im;
}

// The image as chip memory at its entry: header, plug zone, opaque code; then where its plug and
// check addresses fall.
Bytes Build(const Image& im, std::uint32_t zone) {
    const std::uint32_t length = im.size - 2;  // the CRC marker takes the last two bytes
    if (length < kHeaderSize + zone + 16) throw std::runtime_error(im.name + ": size too small");
    Bytes b(length, 0);
    Put16(b, 0, kMagic);
    Put16(b, 2, im.component);
    Put16(b, 4, im.variant);
    Put16(b, 6, im.major);
    Put16(b, 8, im.minor);
    Put16(b, 10, im.level);
    Put16(b, 12, im.bottom);
    Put16(b, 14, im.top);
    Put16(b, 16, im.patch);
    Put16(b, 18, zone);
    Put32(b, 20, im.entry + length + 2);  // check address: the marker lies just before it
    Put32(b, 24, length);
    Put32(b, 28, im.entry + kHeaderSize);
    for (std::size_t i = 0; i < im.name.size(); ++i)
        b[32 + i] = static_cast<std::uint8_t>(im.name[i]);
    Put32(b, kHeaderSize, 0xFFFFFFFFu);  // production item 1, plugged at load
    std::uint32_t x = 0x5EED1234u ^ im.start;
    for (std::uint32_t i = kHeaderSize + zone; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = static_cast<std::uint8_t>(x >> 24);
    }
    Put32(b, 60, Crc32(b.data() + kHeaderSize + zone, length - kHeaderSize - zone));
    return b;
}

// Everything of one image after its S4 record.
std::string ImageText(const Image& im, const std::vector<Plug>& plugs, std::uint32_t record_bytes) {
    std::uint32_t zone = 0;
    for (const auto& p : plugs) zone += p.length;
    const Bytes bytes = Build(im, zone);
    std::string text;
    text += Record(3, kInfoRecords, Words({5, 1, im.component, im.variant, im.major, im.minor}));
    text += Record(3, kInfoRecords,
                   Words({6, 2, im.supplier ? 0u : 1u, 3, im.variant, im.bottom, im.top}));
    text += Record(3, kInfoRecords, Words({2, 3, 1}));
    for (auto id : im.platforms)
        text += Record(3, kInfoRecords, Words({5, 4, id, im.variant, im.major, im.minor}));
    Bytes name(im.name.begin(), im.name.end());
    name.resize((name.size() + 2) & ~std::size_t{1}, 0);  // zero padded, at least one zero
    Bytes build = Words({static_cast<std::uint32_t>(1 + name.size() / 2), 0x8001});
    build.insert(build.end(), name.begin(), name.end());
    text += Record(3, kInfoRecords, build);
    text += Record(7, im.start, {});
    std::uint32_t at = im.entry + kHeaderSize;
    for (const auto& p : plugs) {
        Bytes rec(12);
        Put32(rec, 0, p.item);
        Put32(rec, 4, at);
        Put32(rec, 8, p.length);
        text += Record(3, kPlugRecords, rec);
        at += p.length;
    }
    const auto length = static_cast<std::uint32_t>(bytes.size());
    Bytes crc(12);
    Put32(crc, 0, im.entry + length + 2);
    Put32(crc, 4, length);
    Put32(crc, 8, 1);
    text += Record(3, kCrcRecords, crc);
    for (std::uint32_t off = 0; off < length; off += record_bytes) {
        const std::uint32_t n = std::min(record_bytes, length - off);
        text += Record(3, im.entry + off, Bytes(bytes.begin() + off, bytes.begin() + off + n));
    }
    text += Record(6, 0, {});
    return text;
}

std::string Metafile(const toml::table& description) {
    const toml::node& node = description;
    const toml::node_view<const toml::node> v{node};
    const std::uint32_t record_bytes = Number(v["record_bytes"], "record_bytes");
    if (record_bytes == 0 || record_bytes > 250 || record_bytes % 2)
        throw std::runtime_error("record_bytes 2..250, even");
    std::vector<Plug> plugs;
    if (const auto* list = description["plug"].as_array()) {
        for (const auto& p : *list) {
            const toml::node_view<const toml::node> pv{p};
            const Plug plug{Number(pv["item"], "plug item"), Number(pv["length"], "plug length")};
            if (plug.length < 2 || plug.length > 128)
                throw std::runtime_error("plugs take 2 to 128 bytes");
            plugs.push_back(plug);
        }
    }
    if (plugs.empty() || plugs.front().item != 1 || plugs.front().length != 4)
        throw std::runtime_error("the first plug must be production item 1, 4 bytes");
    std::vector<std::string> bodies;
    if (const auto* list = description["image"].as_array()) {
        for (const auto& t : *list)
            bodies.push_back(ImageText(ReadImage(*t.as_table()), plugs, record_bytes));
    }
    if (bodies.empty()) throw std::runtime_error("no images");
    // Each S4 names the offset of the next one; an S4 record is always 14 characters and a line
    // end.
    const std::size_t link = Record(4, 0, {}).size();
    std::string out;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::size_t next = out.size() + link + bodies[i].size();
        out += Record(4, i + 1 < bodies.size() ? static_cast<std::uint32_t>(next) : 0, {});
        out += bodies[i];
    }
    return out;
}

// The metafile as a byte array (a string literal this long is beyond what compilers must accept).
std::string Source(const std::string& metafile) {
    std::ostringstream s;
    s << "// Generated by tools/metafile_gen from tools/builtin_metafile.toml. Do not edit.\n"
      << "#include \"core/firmware/builtin_metafile.h\"\n\n"
      << "namespace core {\n\nnamespace {\n\nconst UCHAR kMetafile[" << metafile.size() << "] = {";
    char hex[8];
    for (std::size_t i = 0; i < metafile.size(); ++i) {
        if (i % 16 == 0) s << "\n   ";
        std::snprintf(hex, sizeof hex, " 0x%02X,", static_cast<unsigned char>(metafile[i]));
        s << hex;
    }
    s << "\n};\n\n}  // namespace\n\n"
      << "std::span<const UCHAR> BuiltinMetafile() { return kMetafile; }\n\n"
      << "}  // namespace core\n";
    return s.str();
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: metafile_gen DESCRIPTION.toml OUT.hex OUT.cpp\n";
        return 2;
    }
    try {
        const toml::table description = toml::parse_file(argv[1]);
        const std::string metafile = Metafile(description);
        Write(argv[2], metafile);
        Write(argv[3], Source(metafile));
    } catch (const std::exception& e) {
        std::cerr << "metafile_gen: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
