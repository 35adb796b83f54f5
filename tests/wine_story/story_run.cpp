/*
 * Plays a scenario in a lab session and collects two texts: the session's output as the timeline
 * and selected registry keys as one REGEDIT4 text. Each step runs only if those before it
 * succeeded, and the first failure decides the result. The timeline is handed over even then,
 * while the registry text is filled only after a successful run.
 */
#include "tests/wine_story/story_run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "lab/lab_applets.h"
#include "lab/lab_options.h"
#include "lab/lab_session.h"
#include "platform/win32/reg_file.h"
#include "tests/wine_story/idle_device.h"

namespace story {

namespace {

// Where the story writes: the adapter's key, the profiles (under Software, whatever form their
// doubled separator takes) and the programs started at logon.
constexpr const char* kExported[] = {
    "HKLM\\System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}",
    "HKLM\\Software",
};

}  // namespace

bool RunStory(const Story& story, Outcome& outcome, std::string& error) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    bool ok = false;
    {
        lab::Session session(out);
        lab::Options options;
        options.scenario = story.scenario;
        ok = session.Load(options, error) && lab::LoadRegistryFile(session, story.registry, error);
        // Set after the registry file is loaded, so the given name replaces one the file may hold.
        if (ok && !story.computer_name.empty())
            session.machine()
                .registry()
                .Create("HKLM\\System\\CurrentControlSet\\Control\\ComputerName\\ComputerName")
                ->SetValue("ComputerName", vm::RegValue::StringUtf8(story.computer_name));
        if (ok && !session.machine().devices().Add(kIdleDevice, MakeIdleDevice())) {
            error = "the device name is taken";
            ok = false;
        }
        if (ok) ok = lab::RunWithPerson(session, story.screenshots, error);
        if (ok) {
            outcome.registry = "REGEDIT4\n";
            for (const char* path : kExported) {
                std::string part = win32::SaveRegText(session.machine().registry(), path);
                // One header for the whole file.
                if (part.rfind("REGEDIT4\n", 0) == 0) part.erase(0, 9);
                outcome.registry += part;
            }
        }
    }
    // The stream outlives the session that was given it, hence the inner block. Closing it also
    // brings text and size up to date, so they are read only afterwards; the buffer is then ours
    // to free.
    std::fclose(out);
    outcome.timeline.assign(text, size);
    std::free(text);
    return ok;
}

}  // namespace story
