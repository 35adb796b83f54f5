// Reads a compiled resource file (.res, as windres writes it) into its resources, and decodes
// the formats the resource library uses: dialog templates (extended form), string table
// bundles, menus and icon images.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace res {

using Bytes = std::vector<std::uint8_t>;

// Resources by type and numeric name; resources named by strings are left out.
std::map<std::pair<unsigned, unsigned>, Bytes> ReadResFile(const std::string& path);

struct Control {
    std::uint32_t style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t id = 0;
    std::string windowClass;  // the class name, or "#N" for a predefined class ordinal
    std::string text;         // or "#N" for a resource ordinal
};

struct Dialog {
    std::uint32_t style = 0;
    int cx = 0, cy = 0;
    std::string caption;
    std::string font;
    int pointSize = 0;
    std::vector<Control> controls;
};
Dialog DecodeDialogEx(const Bytes& data);

// The sixteen strings of a string table bundle.
std::vector<std::string> DecodeStringBundle(const Bytes& data);

struct MenuItem {
    unsigned flags = 0;
    unsigned id = 0;
    std::string text;
    std::vector<MenuItem> popup;
};
std::vector<MenuItem> DecodeMenu(const Bytes& data);

// A 32-bit icon image (bitmap header, colour rows, mask rows) as top-down ARGB pixels and mask
// bits (true: the screen shows through).
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    std::vector<bool> mask;
};
Image DecodeIconImage(const Bytes& data);

}  // namespace res
