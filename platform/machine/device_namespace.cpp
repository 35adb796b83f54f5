/*
 * Carries a request to its single completion and keeps the table of named devices. Lookups go
 * through an upper-case key, while the name's first spelling is stored beside the device for
 * listing.
 */
#include "platform/machine/device_namespace.h"

#include <cctype>

namespace vm {

void IoRequest::Complete(std::uint32_t error, std::uint32_t bytes) {
    if (completed_) return;
    completed_ = true;
    error_ = error;
    bytes_ = bytes > output_.size() ? static_cast<std::uint32_t>(output_.size()) : bytes;
    if (on_complete_) {
        // Moving the callback out first means that whatever it captured, perhaps a shared pointer
        // to this request, is released once the call returns.
        auto call = std::move(on_complete_);
        on_complete_ = nullptr;
        call(*this);
    }
}

void IoRequest::OnComplete(std::function<void(IoRequest&)> call) {
    if (completed_) {
        call(*this);
        return;
    }
    on_complete_ = std::move(call);
}

std::string DeviceNamespace::Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return folded;
}

bool DeviceNamespace::Add(std::string_view name, std::shared_ptr<KernelDevice> device) {
    if (name.empty() || device == nullptr) return false;
    // An existing entry is left untouched when the folded name is already present.
    return devices_.try_emplace(Fold(name), std::string(name), std::move(device)).second;
}

void DeviceNamespace::Remove(std::string_view name) {
    devices_.erase(Fold(name));
}

std::shared_ptr<KernelDevice> DeviceNamespace::Find(std::string_view name) const {
    const auto it = devices_.find(Fold(name));
    return it == devices_.end() ? nullptr : it->second.second;
}

std::vector<std::string> DeviceNamespace::Names() const {
    std::vector<std::string> names;
    for (const auto& [folded, entry] : devices_) names.push_back(entry.first);
    return names;
}

}  // namespace vm
