// `airlab --serve DIR`: the lab answers the I/O controls the relay driver on Wine forwards, through
// the machine's device namespace, the road the lab's own programs take to the adapters. The
// channel is two FIFOs the lab makes in DIR (a folder of its own, readable by its owner only);
// they go when the server does.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lab/serve/relay_frames.h"
#include "platform/machine/device_namespace.h"
#include "platform/machine/machine.h"

namespace lab {

class RelayServer {
  public:
    // Makes DIR (it must not exist: a folder someone else made could be watched), its FIFOs and
    // the registry file; nothing and a reason when it cannot.
    static std::unique_ptr<RelayServer> Open(vm::Machine& machine, const std::string& dir,
                                             std::string& error);
    ~RelayServer();
    // Beside the FIFOs: the machine's HKEY_LOCAL_MACHINE as a .reg file, written at the start.
    static constexpr const char kMachineRegistry[] = "machine.reg";
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    enum class State { kWaiting, kConnected, kEnded };
    // Reads what the relay sent, starts its requests and writes the answers of those that
    // completed; the channel ends when the relay closes its end or sends what is not a request
    // (the timeline says which).
    State Pump();
    State state() const { return state_; }
    // For poll(): readable when the relay sent something.
    int input_fd() const { return to_lab_; }

    struct Counters {
        std::uint64_t requests = 0, answered = 0;
    };
    const Counters& counters() const { return counters_; }

  private:
    RelayServer(vm::Machine& machine, std::string dir) : machine_(machine), dir_(std::move(dir)) {}
    void Read();
    void Start(RelayRequest request);
    void Answer(std::uint32_t sequence, std::uint32_t status, std::uint32_t information,
                std::span<const std::uint8_t> output);
    void End(const std::string& why);
    vm::DeviceFile* FileFor(const std::string& name);

    vm::Machine& machine_;
    std::string dir_;
    int to_lab_ = -1, from_lab_ = -1;
    State state_ = State::kWaiting;
    std::vector<std::uint8_t> pending_;  // bytes of a request not yet whole
    std::vector<std::uint8_t> unsent_;   // answers the FIFO had no room for yet
    // One open per device name, as a program holds its handle; a device that went away is
    // opened again when it returns.
    std::map<std::string,
             std::pair<std::shared_ptr<vm::KernelDevice>, std::unique_ptr<vm::DeviceFile>>>
        files_;
    std::vector<std::shared_ptr<vm::IoRequest>> in_flight_;
    Counters counters_;
};

}  // namespace lab
