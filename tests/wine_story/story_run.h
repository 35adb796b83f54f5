// The story of scripts/wine.sh played on the Linux face: the same registry, the same steps by
// the headless person, and the registry afterwards exported as a .reg file, so that what the
// Windows programs write on Wine can be compared with it value for value.
#pragma once

#include <string>

namespace story {

struct Story {
    std::string registry;  // the installed adapter (.reg)
    std::string scenario;  // the person's steps (.toml)
    // The computer's name as the machine the Wine side ran on reports it; the pages write it
    // as "StationName". Empty keeps the stand-in's own.
    std::string computer_name;
    std::string screenshots;  // a folder for the headless pictures, or empty
};

struct Outcome {
    std::string registry;  // the keys the story touches, as REGEDIT4 text
    std::string timeline;
};

// False with `error` when the inputs cannot be read or the run cannot start.
bool RunStory(const Story& story, Outcome& outcome, std::string& error);

}  // namespace story
