// What a person does on the lab machine, step by step at given virtual times: installing the
// adapter, logging on (the tray starts), opening the panel, working its controls, and clicking the
// tray icon and choosing from its menu. Written in a scenario as [[step]] (docs/lab.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/scheduler.h"

namespace lab {

struct PersonStep {
    vm::Nanoseconds at = 0;
    std::string action;  // install, logon, stop_tray, panel, tray_click, tray_double_click, ...
    int control = 0;     // the control's identifier (type, retype, select, click, click_row)
    std::string text;    // type and retype: the text; select: an item's text
    int index = -1;      // select: an item's index; click_row: a row's; page: the page's
    std::string menu;    // tray_click: the command chosen from the menu ("" dismisses it)
    std::string button = "left";
    std::string keyword;  // panel: the page Configure opens ("CONFIGURE", "WEP", "STATUS", ...)
    int line = 0;
};

// The actions steps know.
const std::vector<std::string>& PersonActions();
// The tray menu's commands by name ("status", "configure", "radio_off", ...); 0 when unknown.
unsigned TrayCommand(const std::string& name);
// A control's identifier from its resource name ("IDC_SSID") or number; 0 when unknown.
int ControlId(const std::string& name);
// A caption or menu item as the person reads it: "&Scan" is "Scan", "A && B" is "A & B".
std::string ReadableCaption(const std::string& caption);
// A control's resource name ("IDC_SCAN"), or "control N" for one the library does not name.
std::string ControlName(int id);

}  // namespace lab
