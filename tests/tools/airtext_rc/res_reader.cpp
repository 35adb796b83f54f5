/*
 * Turns compiled Windows resources back into plain structures that can be compared with their
 * source. ReadResFile splits a .res file into raw blocks keyed by numeric type and name, and each
 * decoder takes one such block: a dialog, a string bundle, a menu or an icon image. They all read
 * through a Cursor, which goes forward over little-endian data and throws std::runtime_error when
 * a read would pass the end. Fields must therefore be read in stored order, and a read whose
 * result is dropped still keeps the position right.
 */
#include "tests/tools/airtext_rc/res_reader.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace res {

namespace {

class Cursor {
  public:
    Cursor(const Bytes& data, std::size_t at = 0) : data_(&data), at_(at) {}
    std::uint16_t U16() {
        Need(2);
        const auto v = static_cast<std::uint16_t>((*data_)[at_] | (*data_)[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    std::uint32_t U32() {
        // The low half is read in a statement of its own, because the operands of | have no fixed
        // order of evaluation.
        const std::uint32_t low = U16();
        return low | static_cast<std::uint32_t>(U16()) << 16;
    }
    std::int16_t S16() { return static_cast<std::int16_t>(U16()); }
    std::uint8_t U8() {
        Need(1);
        return (*data_)[at_++];
    }
    // A UTF-16 string with its terminator; the texts here are ASCII.
    std::string Wide() {
        std::string out;
        // Narrowing keeps the low byte of each unit, so text outside Latin-1 would be changed.
        for (std::uint16_t c = U16(); c != 0; c = U16()) out += static_cast<char>(c);
        return out;
    }
    // A string or an ordinal (0xFFFF, then the number).
    std::string SzOrOrd() {
        // Ensures both bytes exist before they are peeked at; at_ moves only if they are the
        // ordinal marker, otherwise Wide reads them as text.
        Need(2);
        if ((*data_)[at_] == 0xFF && (*data_)[at_ + 1] == 0xFF) {
            at_ += 2;
            return "#" + std::to_string(U16());
        }
        return Wide();
    }
    // Rounds the position up to a multiple of `to`: 5 becomes 8 for 4, and 8 stays. It may pass
    // the end, which End() accepts and the next read reports.
    void Align(std::size_t to) { at_ = (at_ + to - 1) / to * to; }
    void Skip(std::size_t n) {
        Need(n);
        at_ += n;
    }
    std::size_t At() const { return at_; }
    bool End() const { return at_ >= data_->size(); }

  private:
    void Need(std::size_t n) const {
        if (at_ + n > data_->size()) throw std::runtime_error("resource data ends early");
    }
    // Not owned, so the bytes must outlive the cursor. A pointer rather than a reference lets
    // ReadResFile assign a new cursor to an old one.
    const Bytes* data_;
    std::size_t at_;
};

}  // namespace

std::map<std::pair<unsigned, unsigned>, Bytes> ReadResFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::map<std::pair<unsigned, unsigned>, Bytes> out;
    Cursor c(file);
    while (!c.End()) {
        const std::size_t start = c.At();
        const std::uint32_t dataSize = c.U32();
        const std::uint32_t headerSize = c.U32();
        const std::string type = c.SzOrOrd();
        const std::string name = c.SzOrOrd();
        // Data starts headerSize bytes after the entry's start, which passes over the header
        // fields not read here.
        Cursor data(file, start + headerSize);
        Bytes bytes;
        for (std::uint32_t i = 0; i < dataSize; ++i) bytes.push_back(data.U8());
        // Entries with a textual type or name are left out, as are empty ones such as the marker
        // entry that opens a 32-bit .res file.
        if (type[0] == '#' && name[0] == '#' && dataSize > 0) {
            out[{static_cast<unsigned>(std::stoul(type.substr(1))),
                 static_cast<unsigned>(std::stoul(name.substr(1)))}] = std::move(bytes);
        }
        // dataSize does not count the padding, so the next entry is found by aligning to 4.
        c = Cursor(file, start + headerSize + dataSize);
        c.Align(4);
    }
    return out;
}

Dialog DecodeDialogEx(const Bytes& data) {
    Cursor c(data);
    if (c.U16() != 1 || c.U16() != 0xFFFF) throw std::runtime_error("not an extended dialog");
    Dialog d;
    c.U32();  // help identifier
    c.U32();  // extended style
    d.style = c.U32();
    const std::uint16_t count = c.U16();
    c.S16();
    c.S16();
    d.cx = c.S16();
    d.cy = c.S16();
    c.SzOrOrd();  // menu
    c.SzOrOrd();  // class
    d.caption = c.Wide();
    // The font fields are read without a look at the style, so the dialog must carry a font.
    d.pointSize = c.U16();
    c.U16();  // weight
    c.U8();   // italic
    c.U8();   // character set
    d.font = c.Wide();
    for (int i = 0; i < count; ++i) {
        // Each control starts on a 4-byte boundary; without this step the variable-length texts
        // before it would shift its fields.
        c.Align(4);
        Control ctl;
        c.U32();  // help identifier
        c.U32();  // extended style
        ctl.style = c.U32();
        ctl.x = c.S16();
        ctl.y = c.S16();
        ctl.cx = c.S16();
        ctl.cy = c.S16();
        ctl.id = c.U32();
        ctl.windowClass = c.SzOrOrd();
        ctl.text = c.SzOrOrd();
        c.Skip(c.U16());  // creation data
        d.controls.push_back(ctl);
    }
    return d;
}

std::vector<std::string> DecodeStringBundle(const Bytes& data) {
    Cursor c(data);
    std::vector<std::string> out;
    // A bundle holds 16 strings, each a length and then its characters without a terminator; an
    // unused slot is just a zero length.
    for (int i = 0; i < 16; ++i) {
        std::string s;
        for (std::uint16_t n = c.U16(); n > 0; --n) s += static_cast<char>(c.U16());
        out.push_back(s);
    }
    return out;
}

namespace {

constexpr unsigned kPopup = 0x10;
constexpr unsigned kEnd = 0x80;

std::vector<MenuItem> MenuLevel(Cursor& c) {
    std::vector<MenuItem> items;
    for (;;) {
        MenuItem item;
        item.flags = c.U16();
        // A popup stores no id, so reading one would swallow the start of its text.
        if (!(item.flags & kPopup)) item.id = c.U16();
        item.text = c.Wide();
        // The children follow the popup's text directly. Sharing the cursor by reference leaves it
        // at the next item of this level when they are done.
        if (item.flags & kPopup) item.popup = MenuLevel(c);
        const bool last = item.flags & kEnd;
        item.flags &= ~kEnd;
        items.push_back(std::move(item));
        if (last) return items;
    }
}

}  // namespace

std::vector<MenuItem> DecodeMenu(const Bytes& data) {
    Cursor c(data);
    c.U16();  // version
    // The skipped bytes are a header extension whose length comes first.
    c.Skip(c.U16());
    return MenuLevel(c);
}

Image DecodeIconImage(const Bytes& data) {
    Cursor c(data);
    if (c.U32() != 40) throw std::runtime_error("icon image without a bitmap header");
    Image image;
    image.width = static_cast<int>(c.U32());
    // The stored height counts the colour rows and the mask rows together, so 512 means 256.
    image.height = static_cast<int>(c.U32()) / 2;
    c.U16();
    if (c.U16() != 32) throw std::runtime_error("icon image is not 32-bit");
    c.U32();  // compression
    const std::size_t w = static_cast<std::size_t>(image.width);
    const std::size_t h = static_cast<std::size_t>(image.height);
    // Mask rows are padded to 32 bits: a width of 33 gives 64 / 32 * 4 = 8 bytes.
    const std::size_t maskStride = (w + 31) / 32 * 4;
    if (c.U32() != w * h * 4 + maskStride * h) throw std::runtime_error("wrong image size");
    c.Skip(16);
    image.argb.resize(w * h);
    // Rows are stored bottom first. Testing before the decrement lets the unsigned y reach 0 and
    // stop.
    for (std::size_t y = h; y-- > 0;) {
        for (std::size_t x = 0; x < w; ++x) image.argb[y * w + x] = c.U32();
    }
    image.mask.resize(w * h);
    for (std::size_t y = h; y-- > 0;) {
        std::vector<std::uint8_t> row;
        for (std::size_t i = 0; i < maskStride; ++i) row.push_back(c.U8());
        // The highest bit of a byte is its leftmost pixel, so pixel 9 is tested with 0x40 in the
        // second byte.
        for (std::size_t x = 0; x < w; ++x) image.mask[y * w + x] = row[x / 8] & (0x80 >> (x % 8));
        // The padding after the last pixel of a row is clear.
        for (std::size_t x = w; x < maskStride * 8; ++x) {
            if (row[x / 8] & (0x80 >> (x % 8))) throw std::runtime_error("mask padding set");
        }
    }
    if (!c.End()) throw std::runtime_error("icon image longer than its header says");
    return image;
}

}  // namespace res
