// One adapter known to the framework host, with its configuration key, and helpers to look at
// what the parameter reader stored.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/parameters/adapter_parameters.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"

class ParameterTest : public ::testing::Test {
  protected:
    static constexpr const char* kKeyPath = "HKLM\\System\\Services\\airpci1\\Parameters";

    void SetUp() override {
        ndis::AdapterConfig config;
        config.name = "airpci#1";
        config.driver = "airpci";
        config.registry_key = kKeyPath;
        adapter = host.CreateAdapter(config);
        key = machine.registry().Create(kKeyPath);
    }
    void TearDown() override {
        EXPECT_EQ(host.FaultCount(), 0u);
        EXPECT_TRUE(adapter->config_sessions.empty()) << "configuration left open";
    }
    NDIS_HANDLE handle() { return adapter->handle(); }

    // The 8-bit text of a narrow string, all `Length` characters.
    static std::string Narrow(const core::CountedString& s) {
        return s.Buffer == nullptr ? std::string()
                                   : std::string(static_cast<const char*>(s.Buffer), s.Length);
    }
    // The same up to its first zero character.
    static std::string NarrowText(const core::CountedString& s) { return Narrow(s).c_str(); }
    // The UTF-16 text of a wide string (little-endian units), all `Length` bytes.
    static std::u16string Wide(const core::CountedString& s) {
        std::u16string text;
        const auto* bytes = static_cast<const unsigned char*>(s.Buffer);
        for (unsigned n = 0; bytes != nullptr && n + 1 < s.Length; n += 2) {
            text.push_back(static_cast<char16_t>(bytes[n] | bytes[n + 1] << 8));
        }
        return text;
    }

    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    ndis::Adapter* adapter = nullptr;
    vm::RegKey* key = nullptr;
};
