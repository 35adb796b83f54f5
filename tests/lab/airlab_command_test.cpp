// airlab as a person runs it, through scripts/lab.sh from a folder of their own: paths are theirs,
// pictures go where they say, the default length is told, and bad input is refused with what is
// wrong and where.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Result {
    // Stays -1 when the pipe could not be opened or the shell did not exit normally, so neither
    // can pass for the 0 or 2 the tests expect.
    int status = -1;
    std::string out;
};

// Runs scripts/lab.sh with `arguments` in `folder`, on the airlab this build made.
Result Lab(const std::filesystem::path& folder, const std::string& arguments) {
    // The && keeps the script from running when the folder cannot be entered. `arguments` goes in
    // unquoted so that the shell splits it into words, and 2>&1 puts error messages into the text
    // the tests search.
    const std::string command = "cd '" + folder.string() +
                                "' && VELOR_AIRLAB='" AIRLAB "' bash '" VELOR_SOURCE_DIR
                                "/scripts/lab.sh' " +
                                arguments + " 2>&1";
    Result r;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
        // pclose waits for the shell to end, so the pipe is read to its end first: a child blocked
        // on a full pipe would never finish. It returns a wait status, which must be unpacked to
        // get the exit code.
        const int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

// Starts from an empty folder, so pictures left by an earlier run cannot be counted, and makes
// `mine` because opening a file for writing creates no folders.
std::filesystem::path Folder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "mine");
    return folder;
}

constexpr const char* kScenario = R"(seconds = 2
[[access_point]]
name = "velor-lab"
ssid = "velor-lab"
bssid = "02:00:00:00:01:06"
channel = 6
security = "none"

[[adapter]]
name = "airpci#1"
bus = "pci"
address = "02:56:4c:00:00:02"
firmware = "station"

[[step]]
at_ms = 500
do = "install"
)";

TEST(AirlabCommand, PathsAreTheCallersAndPicturesGoWhereTheySay) {
    const auto folder = Folder("caller");
    std::ofstream(folder / "mine" / "story.toml") << kScenario;
    const Result r = Lab(folder, "mine/story.toml --screenshots pictures");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("scenario mine/story.toml"), std::string::npos) << r.out;
    std::size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "pictures"))
        pictures += entry.path().extension() == ".png" ? 1 : 0;
    EXPECT_GT(pictures, 0u);
}

TEST(AirlabCommand, RefusalsSayWhatIsWrongAndWhere) {
    const auto folder = Folder("refusals");
    std::ofstream(folder / "late.toml") << kScenario << "[[step]]\nat_ms = 2500\ndo = \"logon\"\n";
    std::ofstream(folder / "bad.reg") << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\X]\n"
                                         "\"Value\"=dword:zz\n";
    std::ofstream(folder / "story.toml") << kScenario;
    struct Case {
        const char* arguments;
        const char* said;
    };
    for (const Case& c : {
             Case{"elsewhere.toml", "airlab: elsewhere.toml: no such file in /"},
             Case{"late.toml",
                  "airlab: late.toml:18: the step at 2.5 s is after the end of the run at 2 s "
                  "(the scenario's 'seconds' on line 1)"},
             Case{"story.toml --registry bad.reg",
                  "airlab: --registry: bad.reg: line 4: expected 1 to 8 hexadecimal digits after "
                  "dword:"},
         }) {
        SCOPED_TRACE(c.arguments);
        const Result r = Lab(folder, c.arguments);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
}

TEST(AirlabCommand, HelpTellsTheDefaultLength) {
    const Result r = Lab(Folder("help"), "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("length ('seconds = N'), or 10 s"), std::string::npos) << r.out;
}

}  // namespace
