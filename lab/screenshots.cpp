/*
 * Draws the desktop's windows, tray and popup menus into PNG files. The constructor makes the
 * folder; if that fails, ok_ turns false and the shooting calls return without drawing. NextName
 * numbers all kinds of picture from one counter, so up to 999 the file names sort in the order
 * taken.
 */
#include "lab/screenshots.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "platform/mfc/render/render.h"
#include "platform/mfc/render/shell_pictures.h"

namespace lab {

// A run of other characters becomes one dash, with none at the start: "  Wi-Fi (2)" gives
// "wi-fi-2". Text without letters or digits gives an empty part.
std::string FileNamePart(const std::string& text) {
    std::string part;
    for (char c : text) {
        const bool keep = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (keep) {
            part += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!part.empty() && part.back() != '-') {
            part += '-';
        }
    }
    while (!part.empty() && part.back() == '-') part.pop_back();
    return part.substr(0, 40);
}

Screenshots::Screenshots(std::string folder, mfc::Desktop& desktop)
    : folder_(std::move(folder)), desktop_(desktop) {
    std::error_code code;
    std::filesystem::create_directories(folder_, code);
    if (code || !std::filesystem::is_directory(folder_)) {
        ok_ = false;
        error_ = "cannot make the folder " + folder_ + ": " + code.message();
    }
}

std::string Screenshots::NextName(const std::string& label, const std::string& what) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", ++sequence_);
    ++taken_;
    return folder_ + "/" + number + "-" + FileNamePart(label) + "-" + FileNamePart(what) + ".png";
}

void Screenshots::Shoot(const std::string& label) {
    if (!ok_) return;
    for (mfc::Window* window : desktop_.TopLevelWindows()) {
        // Hidden and ended windows are passed over before NextName is called, so they use up no
        // number.
        if (!window->visible || window->ended) continue;
        mfc::render::RenderToPng(*window, NextName(label, window->text));
    }
    ShootTray(label);
}

void Screenshots::ShootTray(const std::string& label) {
    if (!ok_ || desktop_.Tray().Icons().empty()) return;
    mfc::render::RenderTrayToPng(desktop_.Tray(), NextName(label, "tray"));
}

void Screenshots::ShootMenu(const mfc::ShownMenu& menu) {
    if (!ok_) return;
    mfc::render::RenderMenuToPng(menu.items, NextName("tray", "menu"));
}

}  // namespace lab
