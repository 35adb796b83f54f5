// A device that keeps each request until the test answers it, so a test can choose when (or
// whether) an answer comes and what the driver wrote into the output meanwhile. The bridge's
// select and release controls are answered by the device itself (select with 1), at once or
// later, so airgate can open it as a bridge on the Win9x family.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/machine/device_namespace.h"

namespace win32_test {

class HeldDevice : public vm::KernelDevice {
  public:
    static constexpr std::uint32_t kSelectAdapter = 0x0B0B000C;
    static constexpr std::uint32_t kReleaseAdapter = 0x0B0B0010;

    std::vector<std::shared_ptr<vm::IoRequest>> held;
    std::vector<std::uint32_t> codes;  // of every request, in order
    std::vector<std::vector<std::uint8_t>> inputs;
    // When set, the select and release answers come from the action it is given to run later.
    std::function<void(std::function<void()>)> later;

    std::unique_ptr<vm::DeviceFile> Open() override { return std::make_unique<File>(*this); }

    // The driver fills the whole output with byte i = i ^ 0x5A, then completes with `error`,
    // reporting `bytes`.
    static void Answer(vm::IoRequest& request, std::uint32_t error, std::uint32_t bytes) {
        for (std::size_t i = 0; i < request.output().size(); ++i)
            request.output()[i] = static_cast<std::uint8_t>(i ^ 0x5A);
        request.Complete(error, bytes);
    }

  private:
    class File : public vm::DeviceFile {
      public:
        explicit File(HeldDevice& device) : device_(device) {}
        void Control(const std::shared_ptr<vm::IoRequest>& request) override {
            device_.codes.push_back(request->code());
            device_.inputs.push_back(request->input());
            std::function<void()> answer;
            if (request->code() == kSelectAdapter && request->output().size() >= 4) {
                answer = [request] {
                    request->output()[0] = 1;
                    request->Complete(vm::kIoSuccess, 4);
                };
            } else if (request->code() == kReleaseAdapter) {
                answer = [request] { request->Complete(vm::kIoSuccess, 0); };
            }
            device_.held.push_back(request);
            if (!answer) return;
            if (device_.later) {
                device_.later(answer);
            } else {
                answer();
            }
        }

      private:
        HeldDevice& device_;
    };
};

}  // namespace win32_test
