// The person at the lab machine: runs a scenario's steps at their virtual times. A step that
// opens a dialog (the panel's sheet, a tray dialog, the tray program's own hidden window) runs the
// following steps from inside it, as a modal dialog's message loop would, until it is closed or
// the run ends. Each step and what it could not do go on the timeline under "person".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lab/scenario/person_steps.h"
#include "platform/machine/timeline.h"
#include "platform/mfc/desktop.h"

namespace lab {

class Screenshots;

class PersonScript {
  public:
    PersonScript(mfc::Desktop& desktop, vm::Timeline& timeline, std::vector<PersonStep> steps,
                 vm::Nanoseconds end, Screenshots* screenshots);

    // Runs every step up to the end of the run.
    void Run();
    // The script of every dialog that opens: the steps that follow run inside it.
    void InsideDialog(CWnd& dialog);
    // A program started on the machine runs when the person next waits, at the message loop
    // the person is in, never inside a call that runs the machine meanwhile (a device request
    // waiting for its answer).
    void StartLater(std::function<DWORD(const std::string&)> main, std::string commandLine);

  private:
    bool RunWhile(const std::function<bool()>& open);
    void WaitUntil(vm::Nanoseconds at, const std::function<bool()>& open);
    void RunStartedPrograms();
    void Perform(const PersonStep& step);
    std::string Describe(const PersonStep& step) const;
    void PerformInWindow(const PersonStep& step);
    void CallConfigure(const std::string& keyword, bool pressOk);
    void StartTray(const std::string& commandLine);
    // The innermost open dialog a person can see: not the tray program's hidden window.
    CWnd* ShownDialog() const;
    void Note(const std::string& text);
    vm::Nanoseconds Now() const;

    mfc::Desktop& desktop_;
    vm::Timeline& timeline_;
    std::vector<PersonStep> steps_;
    std::size_t next_ = 0;
    vm::Nanoseconds end_;
    Screenshots* screenshots_;
    std::vector<CWnd*> open_;
    struct Started {
        std::function<DWORD(const std::string&)> main;
        std::string commandLine;
    };
    std::vector<Started> started_;
};

}  // namespace lab
