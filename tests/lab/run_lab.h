// Runs the lab on a scenario for a while and returns its timeline; a host fault fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lab/lab_options.h"
#include "lab/lab_session.h"

inline std::string RunLab(double seconds, const std::string& scenario = "",
                          const std::string& capture = "") {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        lab::Session session(out);
        std::string error;
        lab::Options options;
        options.seconds = seconds;
        options.scenario = scenario;
        options.capture_path = capture;
        EXPECT_TRUE(session.Load(options, error)) << error;
        session.Run();
    }
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    EXPECT_EQ(result.find("host fault"), std::string::npos) << result;
    return result;
}
