/*
 * Plays a list of timed steps on the virtual desktop, as one person at the machine would. RunWhile
 * waits for a step's time, moves next_ past it and performs it. When a step opens a dialog,
 * InsideDialog starts another RunWhile on the same steps_ and next_, so the following steps run
 * while the outer Perform is still on the stack. open_ keeps that nesting, and ShownDialog picks
 * from it the window the next step acts on. Programs handed to StartLater are run from the waits
 * between steps.
 */
#include "lab/person_script.h"

#include <algorithm>
#include <optional>

#include "NetCfg/registry_helpers.h"
#include "NetCfg/tray_control.h"
#include "lab/screenshots.h"
#include "platform/mfc/person.h"
#include "platform/win32/windows.h"

namespace lab {

namespace {

constexpr int kTrayWindowTemplate = 256;
// A person glances at the screen this often while waiting for the next step.
constexpr vm::Nanoseconds kGlance = 100 * vm::kMillisecond;

// Closed means either no window at all or a window marked as ended; the null test has to come
// first because the mark is read through the handle.
bool IsOpen(const CWnd& dialog) {
    return dialog.m_hWnd != nullptr && !dialog.m_hWnd->ended;
}

// The kinds whose text Describe quotes as a caption; a control of another kind is named by
// ControlName alone.
bool HasCaption(const mfc::Window& control) {
    return control.kind == ControlKind::PushButton || control.kind == ControlKind::CheckBox ||
           control.kind == ControlKind::RadioButton;
}

}  // namespace

// `end` is a moment on the scheduler's clock, not a duration. The steps must be in time order,
// because RunWhile stops at the first one that lies at or past the end. `screenshots` may be null,
// and then no pictures are taken.
PersonScript::PersonScript(mfc::Desktop& desktop, vm::Timeline& timeline,
                           std::vector<PersonStep> steps, vm::Nanoseconds end,
                           Screenshots* screenshots)
    : desktop_(desktop),
      timeline_(timeline),
      steps_(std::move(steps)),
      end_(end),
      screenshots_(screenshots) {}

vm::Nanoseconds PersonScript::Now() const {
    return desktop_.scheduler().Now();
}

void PersonScript::Note(const std::string& text) {
    timeline_.Add("person", text);
}

void PersonScript::Run() {
    // This condition never fails, so the outermost run goes on until end_, even when the steps run
    // out earlier.
    RunWhile([] { return true; });
}

void PersonScript::InsideDialog(CWnd& dialog) {
    open_.push_back(&dialog);
    if (screenshots_ != nullptr && dialog.m_hWnd != nullptr &&
        dialog.m_hWnd->templateId != kTrayWindowTemplate)
        screenshots_->Shoot("open");
    RunWhile([&dialog] { return IsOpen(dialog); });
    // The pointer has to go before the return, or ShownDialog could later look at a dialog that no
    // longer exists.
    open_.erase(std::find(open_.begin(), open_.end(), &dialog));
}

void PersonScript::StartLater(std::function<DWORD(const std::string&)> main,
                              std::string commandLine) {
    started_.push_back({std::move(main), std::move(commandLine)});
}

void PersonScript::RunStartedPrograms() {
    while (!started_.empty()) {
        // Taken off the list before it runs: the program may open a dialog whose waits come back
        // here, and it would then be started a second time. A StartLater during the call may also
        // move the list's storage.
        Started program = std::move(started_.front());
        started_.erase(started_.begin());
        Note("\"" + program.commandLine + "\" runs");
        program.main(program.commandLine);
    }
}

void PersonScript::WaitUntil(vm::Nanoseconds at, const std::function<bool()>& open) {
    // Also done ahead of the loop, so that a queued program runs even when `at` has already
    // passed.
    RunStartedPrograms();
    while (Now() < at && open()) {
        // Whole milliseconds, rounded up: a wait of none would never reach `at`.
        const vm::Nanoseconds wait = std::min(at - Now(), kGlance);
        // With 250.4 ms to go the waits are 100, 100 and then 51 ms, so the wait can end up to a
        // millisecond after `at`. Cutting it into glances is what lets `open` and newly started
        // programs be noticed in between.
        desktop_.Wait(static_cast<UINT>((wait + vm::kMillisecond - 1) / vm::kMillisecond));
        RunStartedPrograms();
    }
}

bool PersonScript::RunWhile(const std::function<bool()>& open) {
    while (open() && Now() < end_) {
        if (next_ >= steps_.size()) {
            // With no step left the machine still has to run on, until the end or until the dialog
            // closes.
            WaitUntil(end_, open);
            break;
        }
        // Remembered because a dialog opening during the wait runs its own RunWhile, which moves
        // next_.
        const std::size_t index = next_;
        const PersonStep step = steps_[index];
        if (step.at >= end_) {
            WaitUntil(end_, open);
            break;
        }
        WaitUntil(step.at, open);
        if (!open()) break;
        // A dialog that opened during the wait ran the step already.
        if (next_ != index) continue;
        // Moved on before the step is performed: if the step opens a dialog, the nested RunWhile
        // must begin with the one after it, or it would perform this step again.
        ++next_;
        Perform(step);
    }
    return open();
}

CWnd* PersonScript::ShownDialog() const {
    // Searched from the innermost outwards. A closed dialog stays in open_ until its InsideDialog
    // returns, hence the IsOpen test, which also guards the read through m_hWnd.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        CWnd* dialog = *it;
        if (IsOpen(*dialog) && dialog->m_hWnd->templateId != kTrayWindowTemplate) return dialog;
    }
    return nullptr;
}

void PersonScript::CallConfigure(const std::string& keyword, bool pressOk) {
    HMODULE panel = LoadLibraryA("AIRPANEL.CPL");
    using Entry = BOOL (*)(int, const char* const*, const char**);
    auto configure =
        panel != nullptr ? reinterpret_cast<Entry>(GetProcAddress(panel, "Configure")) : nullptr;
    if (configure == nullptr) {
        Note("the control panel applet is not installed");
        if (panel != nullptr) FreeLibrary(panel);
        return;
    }
    // The queued script holds a reference to this local, so it must have run or been taken back
    // before the function returns.
    bool pressed = false;
    if (pressOk) {
        // Installing asks for nothing: the person accepts the sheet as it comes.
        desktop_.ExpectModal([this, &pressed](CWnd& sheet) {
            pressed = true;
            if (screenshots_ != nullptr) screenshots_->Shoot("install");
            mfc::Person(sheet).PressOk();
        });
    }
    const char* arguments[3] = {"", "", keyword.c_str()};
    const char* result = nullptr;
    // The count tells the applet whether there is a keyword: 1 leaves it out, 3 includes it as the
    // last argument. "INSTALL" therefore arrives as arguments[2] with a count of 3.
    configure(keyword.empty() ? 1 : 3, arguments, &result);
    // The sheet never opened (no adapter, a message instead): the acceptance is not kept for
    // another dialog.
    if (pressOk && !pressed) desktop_.NextModalScript();
    // Copied into the note before the library is freed, since the text may live inside it.
    Note(std::string("the control panel applet returned ") + (result != nullptr ? result : "?"));
    FreeLibrary(panel);
}

void PersonScript::StartTray(const std::string& commandLine) {
    // CreateProcessA wants a command line it may write to, so it gets a copy.
    std::string line = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        Note("\"" + commandLine + "\" did not start");
        return;
    }
    // Closing the handles does not end the process; the script just never waits for it.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
}

// What the step does in the names the person sees: a button's caption, a page's tab, an item's
// text, with the control's resource name where it has no caption of its own.
std::string PersonScript::Describe(const PersonStep& step) const {
    // Perform calls this before it acts, so the names are those on the screen before the step
    // changes anything.
    CWnd* dialog = ShownDialog();
    std::optional<mfc::Person> person;
    if (dialog != nullptr) person.emplace(*dialog);
    const std::string control = ControlName(step.control);
    const mfc::Window* window = person && step.control != 0 ? person->Find(step.control) : nullptr;
    // Gives an empty string when the control was not found or the index is outside its items, so a
    // bad step can still be described: index 2 in a list of two adds nothing.
    const auto item_text = [&](int index) -> std::string {
        if (window == nullptr || index < 0) return {};
        const auto at = static_cast<std::size_t>(index);
        return at < window->items.size() ? " (\"" + window->items[at] + "\")" : std::string();
    };
    const std::string& a = step.action;
    if (a == "type" || a == "retype") return a + " \"" + step.text + "\" into " + control;
    if (a == "select") {
        // A negative index means that the item is chosen by its text, as in PerformInWindow.
        if (step.index < 0) return "select \"" + step.text + "\" in " + control;
        return "select item " + std::to_string(step.index) + item_text(step.index) + " of " +
               control;
    }
    if (a == "click") {
        if (window != nullptr && HasCaption(*window) && !window->text.empty())
            return "click \"" + ReadableCaption(window->text) + "\" (" + control + ")";
        return "click " + control;
    }
    if (a == "click_row") return "click_row " + std::to_string(step.index) + " of " + control;
    if (a == "page") {
        std::string tab;
        const mfc::Window* tabs = dialog != nullptr && dialog->m_hWnd != nullptr
                                      ? dialog->m_hWnd->FindChild(AFX_IDC_TAB_CONTROL)
                                      : nullptr;
        // Without a matching tab the text is just the number, such as "page (3)".
        if (tabs != nullptr && step.index >= 0 &&
            static_cast<std::size_t>(step.index) < tabs->items.size())
            tab = "\"" + ReadableCaption(tabs->items[static_cast<std::size_t>(step.index)]) + "\" ";
        return "page " + tab + "(" + std::to_string(step.index) + ")";
    }
    std::string text = a;
    if (!step.keyword.empty()) text += " " + step.keyword;
    if (a == "tray_click" || a == "tray_double_click") text += " (" + step.button + " button)";
    if (!step.menu.empty()) text += ", menu: " + step.menu;
    return text;
}

void PersonScript::Perform(const PersonStep& step) {
    // Noted first, so that the step stands on the timeline ahead of whatever it causes.
    Note(Describe(step));
    if (step.action == "install") {
        CallConfigure("INSTALL", true);
    } else if (step.action == "panel") {
        CallConfigure(step.keyword, false);
    } else if (step.action == "logon") {
        // The programs of the Run key start, as at logon.
        std::string command;
        // The command comes from the registry, so a logon starts the tray program only if the
        // start-up entry is there.
        if (netcfg::ReadText(HKEY_LOCAL_MACHINE, netcfg::kRunKey, netcfg::kTrayValue, command)) {
            StartTray(command);
        } else {
            Note("no start-up entry for the tray program");
        }
    } else if (step.action == "stop_tray") {
        // Stopping is done by starting the tray program once more with STOP on its command line.
        StartTray(std::string(netcfg::kTrayValue) + " STOP");
    } else if (step.action == "tray_click" || step.action == "tray_double_click") {
        const auto& icons = desktop_.Tray().Icons();
        if (icons.empty()) {
            Note("there is no tray icon to click");
        } else {
            const auto button = step.button == "right" ? mfc::NotificationArea::Button::Right
                                                       : mfc::NotificationArea::Button::Left;
            // A copy, because handling the click may change the list that `icons` refers to.
            const mfc::NotificationArea::Icon icon = icons.front();
            if (step.action == "tray_click") {
                // Queued before the click, as the menu opens while the click is being handled.
                if (!step.menu.empty()) desktop_.ChooseFromNextMenu(TrayCommand(step.menu));
                desktop_.Tray().Click(icon, button);
            } else {
                desktop_.Tray().DoubleClick(icon, button);
            }
        }
    } else {
        PerformInWindow(step);
    }
    // For a step that opened a modal dialog this is reached only after the dialog's nested run has
    // returned; InsideDialog takes the picture of the opening itself.
    if (screenshots_ != nullptr) screenshots_->Shoot(step.action);
}

void PersonScript::PerformInWindow(const PersonStep& step) {
    CWnd* dialog = ShownDialog();
    if (dialog == nullptr) {
        Note("no window is open for \"" + step.action + "\"");
        return;
    }
    mfc::Person person(*dialog);
    // Null for a plain dialog: "page" and "apply" then fail, while "ok" and "cancel" click the
    // buttons with the standard IDs.
    auto* sheet = dynamic_cast<CPropertySheet*>(dialog);
    // An action that the chain below does not know leaves this false and ends in one of the notes.
    bool done = false;
    if (step.action == "type") {
        done = person.Type(step.control, step.text);
    } else if (step.action == "retype") {
        done = person.Retype(step.control, step.text);
    } else if (step.action == "select") {
        done = step.index >= 0 ? person.Select(step.control, step.index)
                               : person.SelectText(step.control, step.text);
    } else if (step.action == "click") {
        done = person.Click(step.control);
    } else if (step.action == "click_row") {
        done = person.ClickRow(step.control, step.index);
    } else if (step.action == "page") {
        done = sheet != nullptr && person.SwitchToPage(step.index);
    } else if (step.action == "apply") {
        done = sheet != nullptr && person.PressApply();
    } else if (step.action == "ok") {
        done = sheet != nullptr ? person.PressOk() : person.Click(IDOK);
    } else if (step.action == "cancel") {
        done = sheet != nullptr ? person.PressCancel() : person.Click(IDCANCEL);
    }
    if (done) return;
    // The reasons are tried from the most basic on: the control is absent, then the row or item is
    // absent in a control that is enabled and visible.
    if (step.control != 0 && !person.Exists(step.control)) {
        Note(ControlName(step.control) + " is not in \"" + dialog->GetWindowText() + "\"");
    } else if (step.control != 0 && person.Enabled(step.control) && person.Visible(step.control) &&
               (step.action == "click_row" || step.action == "select")) {
        const std::string what = step.action == "click_row" ? "row " + std::to_string(step.index)
                                 : step.index >= 0          ? "item " + std::to_string(step.index)
                                                            : "\"" + step.text + "\"";
        Note(what + " is not in " + ControlName(step.control));
    } else if (step.control != 0) {
        Note(ControlName(step.control) + " is disabled or hidden");
    } else {
        Note("\"" + step.action + "\" did nothing in \"" + dialog->GetWindowText() + "\"");
    }
}

}  // namespace lab
