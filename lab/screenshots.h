// Pictures of the lab machine's screen: every open window and the notification area, written as
// numbered PNG files into a folder, and the popup menus as they are shown.
#pragma once

#include <string>

#include "platform/mfc/desktop.h"

namespace lab {

class Screenshots {
  public:
    Screenshots(std::string folder, mfc::Desktop& desktop);

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // Every shown window and the notification area, each file named "<n>-<label>-<what>.png".
    void Shoot(const std::string& label);
    // The notification area alone.
    void ShootTray(const std::string& label);
    void ShootMenu(const mfc::ShownMenu& menu);
    int taken() const { return taken_; }

  private:
    std::string NextName(const std::string& label, const std::string& what);

    std::string folder_;
    mfc::Desktop& desktop_;
    bool ok_ = true;
    std::string error_;
    int sequence_ = 0;
    int taken_ = 0;
};

// `text` as a file name part: letters and digits, the rest as '-'.
std::string FileNamePart(const std::string& text);

}  // namespace lab
