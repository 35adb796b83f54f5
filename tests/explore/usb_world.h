// One airusb adapter on a machine of its own, started with its data path open and run by an
// explorer seeded for one schedule.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "USBDriver/airusb.h"
#include "platform/machine/explorer.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"
#include "platform/usb/usb_stack.h"
#include "sim/adapter/usb_adapter.h"
#include "tests/explore/stories.h"

namespace explore {

class UsbWorld {
  public:
    UsbWorld(std::uint64_t seed, bool trace);
    ~UsbWorld();

    airusb::UsbAdapter* Usb() const { return static_cast<airusb::UsbAdapter*>(adapter->context()); }
    // A data frame out; its ticket is checked at the end.
    void Send();
    // A broadcast frame from the access point, as the adapter hands it over.
    void Receive(std::uint8_t tag);
    // A query or set whose answer must come exactly once.
    void Query(std::uint32_t oid, std::uint32_t length);
    void Set(std::uint32_t oid, std::vector<std::uint8_t> data);
    // Runs the machine in small steps, so the other processor gets turns.
    void Run(vm::Nanoseconds duration);
    void Halt();
    void Fail(std::string what) { result.failures.push_back(std::move(what)); }
    // Runs the contexts, lets the machine settle, halts and checks what was left; the machine
    // goes with the world, so its fault book is read here.
    StoryResult Finish();

    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    usb::UsbStack stack{machine};
    sim::adapter::UsbAdapter model{machine, {}};
    usb::UsbPort port{stack, &model.device()};
    std::unique_ptr<vm::Explorer> explorer;
    ndis::Adapter* adapter = nullptr;
    bool halting = false;
    bool halted = false;
    bool removed = false;
    StoryResult result;

  private:
    // A line of the replayed story among the switch points.
    void Note(const char* format, std::uint32_t oid, const char* what);

    bool tracing_ = false;
    std::vector<ndis::SendTicket*> tickets_;
    std::size_t requests_ = 0;
    std::size_t answered_ = 0;
};

}  // namespace explore
