// A USB device that lies. It stands between the adapter model and the port: descriptors,
// configuration and transfers go to the model, and what the model sends back passes through a
// script that may change it. Each IN message and each transfer start takes the next step of the
// script; an empty script passes everything on unchanged. The model stays honest underneath, so
// the firmware download and the requests make progress until the script turns on them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/fuzz_reader.h"
#include "platform/machine/machine.h"
#include "platform/usb/usb_device.h"
#include "sim/adapter/usb_adapter.h"

namespace fuzzbench {

class HostileUsbDevice : public vm::UsbDevice, public vm::UsbBus {
  public:
    HostileUsbDevice(vm::Machine& machine, sim::adapter::UsbAdapter& model,
                     std::span<const std::uint8_t> script)
        : machine_(machine), model_(model), script_(script) {}
    ~HostileUsbDevice() override { *alive_ = false; }

    // How much of the script the device has used so far.
    std::size_t used() const { return script_.used(); }

    // ---- the device the port sees ----
    void Connect(vm::UsbBus* bus) override {
        port_ = bus;
        model_.device().Connect(bus != nullptr ? this : nullptr);
    }
    std::optional<std::vector<std::uint8_t>> GetDescriptor(std::uint8_t type, std::uint8_t index,
                                                           std::uint16_t language) override {
        auto descriptor = model_.device().GetDescriptor(type, index, language);
        // A step from 0xF0 up stalls the descriptor (even) or cuts it short (odd).
        const std::uint8_t step = script_.Byte();
        if (descriptor && (step & 0xF0) == 0xF0) {
            if ((step & 1) == 0) return std::nullopt;
            descriptor->resize(std::min<std::size_t>(descriptor->size(), step & 0x0E));
        }
        return descriptor;
    }
    bool SetConfiguration(std::uint8_t value) override {
        return model_.device().SetConfiguration(value);
    }
    void StartTransfer(vm::UsbTransferId id, std::uint8_t endpoint,
                       std::span<const std::uint8_t> out, std::uint32_t in_room) override {
        const std::uint8_t step = script_.Byte();
        switch (step >> 5) {
            case 1:  // the pipe stalls or fails this transfer
                Later(id, static_cast<vm::UsbOutcome>(1 + (step & 3)), {}, 0);
                return;
            case 2:  // the device leaves as the transfer starts
                Leave();
                return;
            default:
                break;
        }
        in_room_[id] = in_room;
        model_.device().StartTransfer(id, endpoint, out, in_room);
    }
    void CancelTransfer(vm::UsbTransferId id) override {
        held_.erase(id);
        in_room_.erase(id);
        model_.device().CancelTransfer(id);
    }

    // ---- the bus the model sees ----
    void Finish(vm::UsbTransferId id, vm::UsbOutcome outcome,
                std::span<const std::uint8_t> in_data) override {
        std::vector<std::uint8_t> data(in_data.begin(), in_data.end());
        const std::uint32_t room = in_room_.count(id) != 0 ? in_room_[id] : 0;
        in_room_.erase(id);
        if (data.empty() || outcome != vm::UsbOutcome::kDone) {
            Pass(id, outcome, data);
            return;
        }
        const std::uint8_t step = script_.Byte();
        switch (step >> 4) {
            case 1: {  // a lie inside the message: a byte (often the type or a length) changes
                const std::size_t at = script_.Byte() % (data.size() + 1);
                const std::uint8_t value = script_.Byte();
                if (at < data.size()) data[at] = value;
                break;
            }
            case 2: {  // the message is cut or padded to a length of the script's choosing
                const std::size_t length = script_.Word();
                data.resize(std::min<std::size_t>(length, room), 0xA5);
                break;
            }
            case 3:  // late: it arrives some milliseconds on
                Later(id, outcome, std::move(data), (step & 0x0F) + 1);
                return;
            case 4:  // twice: the model sends it again on a later transfer
                model_.usb().Send(data);
                break;
            case 5:  // missing: the next answers the model owes never come
                model_.usb().faults().drop_responses = (step & 3) + 1;
                break;
            case 6:  // the type word of the next answer lies
                model_.usb().faults().wrong_type = script_.Word();
                break;
            case 7:  // a message of the script's own, sent after this one
                model_.usb().Send(script_.Bytes(script_.Word() % (room + 1)));
                break;
            case 8:  // the transfer ends in error although data moved
                Pass(id, static_cast<vm::UsbOutcome>(1 + (step & 3)), {});
                return;
            case 9:  // unplugged while the message is under way
                Leave();
                return;
            default:
                break;
        }
        Pass(id, outcome, data);
    }
    void Unplug() override {
        if (port_ != nullptr) port_->Unplug();
    }

  private:
    // The model leaves the bus once the call that got here has returned, as a cable pulled.
    void Leave() {
        model_.chip().After(0, [this] { model_.Unplug(); });
    }
    void Pass(vm::UsbTransferId id, vm::UsbOutcome outcome, std::span<const std::uint8_t> data) {
        if (port_ != nullptr) port_->Finish(id, outcome, data);
    }
    // Finishes `id` after `ms` milliseconds unless the stack cancels it meanwhile.
    void Later(vm::UsbTransferId id, vm::UsbOutcome outcome, std::vector<std::uint8_t> data,
               unsigned ms) {
        held_[id] = true;
        machine_.scheduler().After(ms * vm::kMillisecond, vm::EventKind::Device,
                                   [this, alive = alive_, id, outcome, data = std::move(data)] {
                                       if (!*alive || held_.erase(id) == 0) return;
                                       Pass(id, outcome, data);
                                   });
    }

    vm::Machine& machine_;
    sim::adapter::UsbAdapter& model_;
    Reader script_;
    vm::UsbBus* port_ = nullptr;
    std::map<vm::UsbTransferId, std::uint32_t> in_room_;
    std::map<vm::UsbTransferId, bool> held_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace fuzzbench
