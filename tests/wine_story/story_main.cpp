// wine_story_linux REGISTRY SCENARIO OUT.reg [COMPUTER_NAME]: plays the story on the Linux face
// and writes the registry it leaves (scripts/wine.sh compares it with Wine's).
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tests/wine_story/story_run.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: wine_story_linux REGISTRY SCENARIO OUT.reg [COMPUTER_NAME]\n");
        return 2;
    }
    story::Story story{argv[1], argv[2], argc == 5 ? argv[4] : "", ""};
    story::Outcome outcome;
    std::string error;
    if (!story::RunStory(story, outcome, error)) {
        std::fprintf(stderr, "wine_story_linux: %s\n", error.c_str());
        return 1;
    }
    std::ofstream(argv[3], std::ios::binary) << outcome.registry;
    std::cout << outcome.timeline;
    return 0;
}
