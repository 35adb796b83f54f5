// Shared pieces of the air tests: a scheduler, a medium, addresses and keys.
#pragma once

#include <memory>

#include "gtest/gtest.h"
#include "platform/machine/scheduler.h"
#include "sim/air/access_point.h"
#include "sim/air/ip_host.h"
#include "sim/air/medium.h"
#include "sim/air/test_radio.h"

namespace airtest {

using namespace sim::air;

inline MacAddress Mac(std::uint8_t last) {
    return {0x02, 0x00, 0x00, 0x00, 0x00, last};
}

inline Bytes Key32(std::uint8_t start) {
    Bytes k(32);
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(start + i);
    return k;
}

class AirTest : public ::testing::Test {
  protected:
    vm::Scheduler scheduler;
    Medium medium{scheduler, 7};
};

}  // namespace airtest
