// What the relay driver on Wine sends `airlab --serve` comes from outside the lab: the bytes of an
// input go down the served FIFO as they are, the server reads them as requests and sends each to
// a device of the machine that completes it as the input's last bytes say (an error, a count
// beyond the output, later or at once). Every input starts from a new server in a new folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/reached.h"
#include "lab/serve/relay_server.h"

namespace {

// Completes each request as told: the error, the count (maybe beyond the output) and whether
// it answers at once or from a scheduled event.
class ToldDevice : public vm::KernelDevice, public vm::DeviceFile {
  public:
    explicit ToldDevice(vm::Machine& machine) : machine_(machine) {}
    std::unique_ptr<vm::DeviceFile> Open() override { return std::make_unique<Handle>(*this); }
    void Control(const std::shared_ptr<vm::IoRequest>& request) override {
        ++fuzzbench::Reached();
        const std::uint32_t error = errors_[told_ % 4];
        const std::uint32_t bytes = told_ * 37u;
        for (std::size_t i = 0; i < request->output().size(); ++i) request->output()[i] ^= 0x5A;
        if (told_++ & 1) {
            request->Complete(error, bytes);
        } else {
            machine_.scheduler().After(
                vm::kMillisecond, vm::EventKind::Device,
                [request, error, bytes] { request->Complete(error, bytes); });
        }
    }
    void Tell(std::uint8_t byte) { told_ = byte; }

  private:
    struct Handle : vm::DeviceFile {
        explicit Handle(ToldDevice& device) : device_(device) {}
        void Control(const std::shared_ptr<vm::IoRequest>& request) override {
            device_.Control(request);
        }
        ToldDevice& device_;
    };
    vm::Machine& machine_;
    std::uint32_t told_ = 0;
    const std::uint32_t errors_[4] = {0, 122, 234, 31};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 60000) return 0;  // within one FIFO's room, so one write holds the input
    vm::Machine machine;
    auto device = std::make_shared<ToldDevice>(machine);
    if (size > 0) device->Tell(data[size - 1]);
    machine.devices().Add("dev1", device);
    static int run = 0;
    const std::string folder =
        "/tmp/velor-fuzz-relay-" + std::to_string(getpid()) + "-" + std::to_string(run++);
    std::string error;
    auto server = lab::RelayServer::Open(machine, folder, error);
    if (!server) std::abort();
    const int to_lab = open((folder + "/to-lab").c_str(), O_WRONLY | O_NONBLOCK);
    const int from_lab = open((folder + "/from-lab").c_str(), O_RDONLY | O_NONBLOCK);
    if (to_lab < 0 || from_lab < 0) std::abort();
    if (size != 0 && write(to_lab, data, size) != static_cast<ssize_t>(size)) std::abort();
    std::uint8_t sink[65536];
    for (int step = 0; step < 8 && server->Pump() != lab::RelayServer::State::kEnded; ++step) {
        machine.RunFor(vm::kMillisecond);
        while (read(from_lab, sink, sizeof sink) > 0) {
        }
    }
    close(to_lab);
    server->Pump();
    server.reset();
    close(from_lab);
    return 0;
}
