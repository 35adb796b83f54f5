#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lab/lab_options.h"
#include "lab/lab_session.h"

namespace {

std::optional<lab::Options> Parse(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), "airlab");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return lab::ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(LabOptions, AcceptsTheDocumentedFormsAndRefusesOthers) {
    std::string error;
    auto o = Parse({"roaming.toml", "--capture", "out.pcap", "--seconds", "2.5"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->scenario, "roaming.toml");
    EXPECT_EQ(o->capture_path, "out.pcap");
    EXPECT_DOUBLE_EQ(o->seconds, 2.5);
    o = Parse({"metafile", "x.hex"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->command, "metafile");

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--capture"}, {"--seconds", "-1"}, {"--seconds", "abc"}, {"--frobnicate"},
          {"a.toml", "b.toml"}, {"metafile"}}) {
        error.clear();
        EXPECT_FALSE(Parse(bad, error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

std::string RunDefault() {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        lab::Session session(out);
        std::string error;
        lab::Options options;
        options.seconds = 3;
        EXPECT_TRUE(session.Load(options, error)) << error;
        session.Run();
    }
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST(LabSession, TwoRunsOfTheSameScenarioPrintIdenticalTimelines) {
    const std::string first = RunDefault();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, RunDefault());
}

TEST(LabSession, UnknownScenarioIsRefusedBeforeRunning) {
    lab::Session session(stdout);
    lab::Options options;
    options.scenario = "no-such-scenario";
    std::string error;
    EXPECT_FALSE(session.Load(options, error));
    EXPECT_NE(error.find("no-such-scenario"), std::string::npos);
}

}  // namespace
