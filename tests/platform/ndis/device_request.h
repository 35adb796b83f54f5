// Sends one I/O control to an open device and runs the machine until it completes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel/le_bytes.h"
#include "platform/machine/machine.h"

struct DeviceAnswer {
    bool completed = false;
    std::uint32_t error = 0;
    std::vector<std::uint8_t> bytes;  // the answer, cut to the reported count
};

inline std::vector<std::uint8_t> Code32(std::uint32_t code) {
    std::vector<std::uint8_t> bytes(4);
    le::Write32(bytes, 0, code);
    return bytes;
}

inline DeviceAnswer SendControl(vm::Machine& machine, vm::DeviceFile& file, std::uint32_t code,
                                std::vector<std::uint8_t> input, std::uint32_t output_length,
                                vm::Nanoseconds wait = vm::kSecond) {
    auto request = std::make_shared<vm::IoRequest>(code, std::move(input), output_length);
    file.Control(request);
    machine.RunUntil([&] { return request->completed(); }, wait);
    DeviceAnswer answer;
    answer.completed = request->completed();
    answer.error = request->error();
    answer.bytes.assign(request->output().begin(), request->output().begin() + request->bytes());
    return answer;
}
