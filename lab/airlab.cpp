// airlab: runs the virtual lab and prints its timeline.
#include <cstdio>

#include "lab/lab_metafile.h"
#include "lab/lab_options.h"
#include "lab/lab_session.h"

int main(int argc, char** argv) {
    std::string error;
    const auto options = lab::ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "airlab: %s\n\n%s", error.c_str(), lab::Usage());
        return 2;
    }
    if (options->help) {
        std::fputs(lab::Usage(), stdout);
        return 0;
    }
    if (options->command == "metafile") return lab::WriteBuiltinMetafile(options->command_args[0]);
    lab::Session session(stdout);
    if (!session.Load(*options, error)) {
        std::fprintf(stderr, "airlab: %s\n", error.c_str());
        return 2;
    }
    session.Run();
    return 0;
}
