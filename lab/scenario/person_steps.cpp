/*
 * Turns a scenario's [[step]] table into a PersonStep record, and translates the names used in
 * steps into numbers and back. ReadPersonStep checks one table in a fixed order: its keys, the
 * time, the action, the control, then what particular actions need. It leans on the small lookups
 * above it, which read two fixed tables, one of tray menu commands and one of dialog controls.
 * ReadableCaption stands apart from these and works on the caption alone.
 */
#include <algorithm>
#include <cstdlib>
#include <map>

#include "lab/scenario/person_step_reader.h"

namespace lab {

namespace {

// Built on the first call and kept to the end of the run, so the returned reference stays valid.
// No command may have code 0, because TrayCommand answers 0 for a name it does not find.
const std::map<std::string, unsigned>& Commands() {
    static const std::map<std::string, unsigned> commands = {
        {"configure", 0x8000},      {"exit", 0x8001},        {"adhoc_network", 0x8002},
        {"other_network", 0x8003},  {"remove_icon", 0x8004}, {"status", 0x8005},
        {"about", 0x8006},          {"add_profile", 0x8007}, {"delete_profile", 0x8008},
        {"rename_profile", 0x8009}, {"radio_on", 0x800A},    {"radio_off", 0x800B},
        {"encryption", 0x800E},     {"test", 0x8010},
    };
    return commands;
}

// The controls of the applets' resource library, by the names its header gives them.
const std::map<std::string, int>& Controls() {
    // Each number should stand here once: ControlName searches by value and gives the first match
    // in name order, so a second name for a number would never be shown or would hide the other.
    static const std::map<std::string, int> controls = {
        {"IDOK", 1},
        {"IDCANCEL", 2},
        {"IDC_ABOUT_BOX_TITLE", 990},
        {"IDC_ABOUT_BOX_VERSION", 991},
        {"IDC_ABOUT_BOX_NOTICE", 992},
        {"IDC_ABOUT_BOX_MAKER", 993},
        {"IDC_NETWORK_NAME", 1024},
        {"IDC_PROFILE_NAME", 1025},
        {"IDC_REMOVE_STARTUP", 1026},
        {"IDC_DRIVER_DATE", 1027},
        {"IDC_APPLET_DATE", 1028},
        {"IDC_APPLET_VERSION", 1029},
        {"IDC_FIRMWARE_VERSION", 1030},
        {"IDC_STATION_ADDRESS", 1031},
        {"IDC_KEY1", 1032},
        {"IDC_KEY2", 1033},
        {"IDC_KEY3", 1034},
        {"IDC_KEY4", 1035},
        {"IDC_PASS_PHRASE", 1036},
        {"IDC_SSID_ECHO", 1038},
        {"IDC_SSID", 1039},
        {"IDC_RATE", 1040},
        {"IDC_NETWORK_TYPE", 1041},
        {"IDC_MAKER", 1042},
        {"IDC_STATION_NAME", 1043},
        {"IDC_PRODUCT", 1044},
        {"IDC_PROFILE", 1045},
        {"IDC_DEFAULT_KEY", 1046},
        {"IDC_NOTICE", 1047},
        {"IDC_DRIVER_VERSION", 1048},
        {"IDC_WEP_MODE", 1050},
        {"IDC_PICTURE", 1051},
        {"IDC_QUALITY_TEXT", 1052},
        {"IDC_SIGNAL_TEXT", 1053},
        {"IDC_CHANNEL", 1054},
        {"IDC_CHANNEL_SPIN", 1055},
        {"IDC_RECEIVED", 1056},
        {"IDC_SENT", 1057},
        {"IDC_STATE", 1058},
        {"IDC_QUALITY_BAR", 1059},
        {"IDC_SIGNAL_BAR", 1060},
        {"IDC_RECONNECT", 1061},
        {"IDC_DEFAULTS", 1062},
        {"IDC_RELOAD", 1063},
        {"IDC_APPLY", 1064},
        {"IDC_USE_PASS_PHRASE", 1065},
        {"IDC_USE_KEYS", 1066},
        {"IDC_IO_BASE", 1067},
        {"IDC_INTERRUPT", 1068},
        {"IDC_CHANNEL_LABEL", 1071},
        {"IDC_KEY1_LABEL", 1072},
        {"IDC_KEY2_LABEL", 1073},
        {"IDC_KEY3_LABEL", 1074},
        {"IDC_KEY4_LABEL", 1075},
        {"IDC_DEFAULT_KEY_LABEL", 1076},
        {"IDC_PASS_PHRASE_LABEL", 1077},
        {"IDC_RADIO_SWITCH", 1078},
        {"IDC_KEYS_AS_TEXT", 1079},
        {"IDC_KEYS_AS_HEX", 1080},
        {"IDC_POWER_SAVE", 1082},
        {"IDC_SURVEY_LIST", 1090},
        {"IDC_SCAN", 1091},
    };
    return controls;
}

int LineOf(const toml::node& n) {
    return static_cast<int>(n.source().begin.line);
}

}  // namespace

// ReadPersonStep accepts an action only if it is listed here. An action that needs a control or an
// index must also be added to the checks there, or a step without them passes.
const std::vector<std::string>& PersonActions() {
    static const std::vector<std::string> actions = {
        "install",           "logon", "stop_tray", "panel",  "tray_click",
        "tray_double_click", "type",  "retype",    "select", "click",
        "click_row",         "page",  "apply",     "ok",     "cancel",
    };
    return actions;
}

// The match is exact, case included: "status" gives 0x8005 and "Status" gives 0.
unsigned TrayCommand(const std::string& name) {
    auto it = Commands().find(name);
    return it == Commands().end() ? 0 : it->second;
}

int ControlId(const std::string& name) {
    auto it = Controls().find(name);
    if (it != Controls().end()) return it->second;
    char* end = nullptr;
    // Base 0 lets the prefix choose the notation, so "1039" and "0x40F" both name IDC_SSID. Text
    // left after the digits ("12ab"), zero, negatives and anything above 0xFFFF end as 0, the
    // answer for an unknown control.
    const long value = std::strtol(name.c_str(), &end, 0);
    if (name.empty() || *end != '\0' || value <= 0 || value > 0xFFFF) return 0;
    return static_cast<int>(value);
}

// The character after a marker is copied without being tested as a marker itself, so "&&&Scan"
// becomes "&Scan".
std::string ReadableCaption(const std::string& caption) {
    std::string text;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // A marker takes the character after it as it is ("&&" is one '&'); a last one stays.
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        text.push_back(caption[i]);
    }
    return text;
}

// The fallback text is for reading only: 1037 has no entry and gives "control 1037", which
// ControlId does not take back.
std::string ControlName(int id) {
    for (const auto& [name, value] : Controls()) {
        if (value == id) return name;
    }
    return "control " + std::to_string(id);
}

// A failed read can leave `step` partly filled, so the caller must drop it. `line` starts at the
// table and moves to the value at fault where one is known; the file name is added by the caller.
bool ReadPersonStep(const toml::table& t, PersonStep& step, std::string& problem, int& line) {
    line = LineOf(t);
    static const std::vector<std::string> keys = {"at_ms", "do",   "control", "text",   "item",
                                                  "page",  "menu", "button",  "keyword"};
    for (auto&& [key, value] : t) {
        if (std::find(keys.begin(), keys.end(), key.str()) == keys.end()) {
            line = LineOf(value);
            problem = "unknown key '" + std::string(key.str()) + "' in a [[step]]";
            return false;
        }
    }
    // Whole numbers only: a float is not converted (toml++ would cast one beyond any integer).
    const auto at = t["at_ms"].value_exact<std::int64_t>();
    // An absent 'at_ms' and one that is not an integer both give an empty optional, so one message
    // covers them. The upper limit is one day.
    if (!at || *at < 0 || *at > 86'400'000) {
        problem = "a [[step]] needs 'at_ms' between 0 and 86400000";
        return false;
    }
    step.at = static_cast<vm::Nanoseconds>(*at) * vm::kMillisecond;
    step.line = line;
    const auto action = t["do"].value<std::string>();
    if (!action) {
        problem = "a [[step]] needs 'do', the action";
        return false;
    }
    step.action = *action;
    const auto& actions = PersonActions();
    if (std::find(actions.begin(), actions.end(), step.action) == actions.end()) {
        problem = "unknown action '" + step.action + "'";
        return false;
    }
    if (const toml::node* control = t.get("control")) {
        if (auto number = control->value_exact<std::int64_t>()) {
            step.control = *number > 0 && *number <= 0xFFFF ? static_cast<int>(*number) : 0;
        } else if (auto name = control->value<std::string>()) {
            step.control = ControlId(*name);
        }
        // A number out of range, an unknown name and a value of another type all leave the control
        // at its default 0, which is why this one test is enough.
        if (step.control == 0) {
            line = LineOf(*control);
            problem = "'control' must be a control's name (IDC_SSID) or number";
            return false;
        }
    }
    const bool needsControl = step.action == "type" || step.action == "retype" ||
                              step.action == "select" || step.action == "click" ||
                              step.action == "click_row";
    if (needsControl && step.control == 0) {
        problem = "a '" + step.action + "' step needs 'control'";
        return false;
    }
    if (auto text = t["text"].value<std::string>()) step.text = *text;
    if (auto item = t["item"].value_exact<std::int64_t>()) step.index = static_cast<int>(*item);
    // 'item' and 'page' share the index field, and 'page' is read last, so it wins when both are
    // given. The default -1 tells the checks below that neither was.
    if (auto page = t["page"].value_exact<std::int64_t>()) step.index = static_cast<int>(*page);
    if (step.action == "select" && step.index < 0 && !t.get("text")) {
        problem = "a 'select' step needs 'item' (an index) or 'text'";
        return false;
    }
    if (step.action == "click_row" && step.index < 0) {
        problem = "a 'click_row' step needs 'item', the row's index from 0";
        return false;
    }
    if (step.action == "page" && step.index < 0) {
        problem = "a 'page' step needs 'page', the page's index from 0";
        return false;
    }
    if (auto menu = t["menu"].value<std::string>()) {
        step.menu = *menu;
        // Leaving 'menu' out keeps the empty default; a name that is given must be a known
        // command.
        if (TrayCommand(step.menu) == 0) {
            line = LineOf(*t.get("menu"));
            problem = "unknown tray menu command '" + step.menu + "'";
            return false;
        }
    }
    if (auto button = t["button"].value<std::string>()) {
        if (*button != "left" && *button != "right") {
            line = LineOf(*t.get("button"));
            problem = "'button' must be \"left\" or \"right\"";
            return false;
        }
        step.button = *button;
    }
    if (auto keyword = t["keyword"].value<std::string>()) step.keyword = *keyword;
    return true;
}

}  // namespace lab
