/*
 * Answers a single query with one byte and completes every other control request with an error
 * code. Each open yields a new file object without state, so requests do not affect one another.
 */
#include "tests/wine_story/idle_device.h"

namespace story {

namespace {

constexpr std::uint32_t kQueryGlobalStats = 0x00170002;
constexpr std::uint32_t kNetworkMode = 0xFF030009;
constexpr std::uint8_t kInfrastructure = 1;
constexpr std::uint32_t kInvalidFunction = 1;
constexpr std::uint32_t kBufferTooSmall = 122;

class IdleFile : public vm::DeviceFile {
  public:
    void Control(const std::shared_ptr<vm::IoRequest>& request) override {
        const auto& in = request->input();
        if (request->code() != kQueryGlobalStats || in.size() < 4)
            return request->Complete(kInvalidFunction, 0);
        // Lowest byte first: 09 00 03 FF gives 0xFF030009. The top byte is widened to unsigned
        // because 0xFF shifted by 24 does not fit an int.
        const std::uint32_t oid = in[0] | in[1] << 8 | in[2] << 16 | std::uint32_t{in[3]} << 24;
        if (oid != kNetworkMode) return request->Complete(kInvalidFunction, 0);
        auto& out = request->output();
        if (out.empty()) return request->Complete(kBufferTooSmall, 0);
        out[0] = kInfrastructure;
        request->Complete(0, 1);
    }
};

class IdleDevice : public vm::KernelDevice {
  public:
    std::unique_ptr<vm::DeviceFile> Open() override { return std::make_unique<IdleFile>(); }
};

}  // namespace

std::shared_ptr<vm::KernelDevice> MakeIdleDevice() {
    return std::make_shared<IdleDevice>();
}

}  // namespace story
