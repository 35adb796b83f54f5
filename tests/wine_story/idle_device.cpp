#include "tests/wine_story/idle_device.h"

namespace story {

namespace {

constexpr std::uint32_t kQueryGlobalStats = 0x00170002;
constexpr std::uint32_t kNetworkMode = 0xFF030009;
constexpr std::uint32_t kLinkState = 0xFF010199;
constexpr std::uint32_t kInvalidFunction = 1;
constexpr std::uint32_t kBufferTooSmall = 122;

class IdleFile : public vm::DeviceFile {
  public:
    void Control(const std::shared_ptr<vm::IoRequest>& request) override {
        const auto& in = request->input();
        if (request->code() != kQueryGlobalStats || in.size() < 4)
            return request->Complete(kInvalidFunction, 0);
        const std::uint32_t oid = in[0] | in[1] << 8 | in[2] << 16 | std::uint32_t{in[3]} << 24;
        std::uint32_t answer = 0;
        std::uint32_t size = 0;
        if (oid == kNetworkMode) {
            answer = 1;  // infrastructure
            size = 1;
        } else if (oid == kLinkState) {
            size = 4;  // 0: not connected
        } else {
            return request->Complete(kInvalidFunction, 0);
        }
        auto& out = request->output();
        if (out.size() < size) return request->Complete(kBufferTooSmall, 0);
        for (std::uint32_t i = 0; i < size; ++i)
            out[i] = static_cast<std::uint8_t>(answer >> 8 * i);
        request->Complete(0, size);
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
