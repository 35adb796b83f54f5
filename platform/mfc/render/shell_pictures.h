// Pictures of what the shell shows for programs: a popup menu, and the notification area's corner
// of the taskbar with its icons and the tooltip of the first one. Each has a check of what a
// person would trip over.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/notification_area.h"
#include "platform/mfc/resources.h"

namespace mfc::render {

// Problems of a menu: two items sharing an access key, a command without one, a menu taller than
// `screenHeight`.
std::vector<std::string> CheckMenu(const std::vector<MenuItemResource>& items, int screenHeight);
// The menu as the classic desktop draws it: checks, grayed (etched) items, separators.
bool RenderMenuToPng(const std::vector<MenuItemResource>& items, const std::string& path);

// Problems of the notification area's tooltips: a tip over 63 characters, on more than one line,
// or wider than `screenWidth`.
std::vector<std::string> CheckTray(const NotificationArea& tray, int screenWidth);
// The taskbar's corner at twice the size, each icon in it, and the first icon's tooltip above.
bool RenderTrayToPng(const NotificationArea& tray, const std::string& path);

}  // namespace mfc::render
