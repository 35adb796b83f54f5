/*
 * Turns a simulated card's options into registry values and a framework adapter configuration.
 * ParametersKey builds the one path that both WriteParameter overloads and AdapterFromParameters
 * use, so values written by adapter name land under the key the configuration names.
 * WriteBusParameters takes a key instead, which lets a caller keep the values somewhere else.
 */
#include "lab/card_setup.h"

namespace lab {

std::string ParametersKey(const std::string& adapter_name) {
    return "HKLM\\System\\CurrentControlSet\\Services\\" + adapter_name + "\\Parameters";
}

void WriteParameter(vm::Registry& registry, const std::string& adapter_name,
                    const std::string& keyword, std::uint32_t value) {
    registry.Create(ParametersKey(adapter_name))->SetValue(keyword, vm::RegValue::Dword(value));
}

void WriteParameter(vm::Registry& registry, const std::string& adapter_name,
                    const std::string& keyword, const std::string& value) {
    registry.Create(ParametersKey(adapter_name))
        ->SetValue(keyword, vm::RegValue::StringUtf8(value));
}

std::uint32_t BusTypeParameter(sim::adapter::BusType bus) {
    switch (bus) {
        case sim::adapter::BusType::kPci:
            return 5;
        case sim::adapter::BusType::kIsa:
            return 1;
        // Any bus that is neither PCI nor ISA ends here, so a PC Card is written as 8.
        default:
            return 8;
    }
}

void WriteBusParameters(vm::RegKey& key, const sim::adapter::AdapterOptions& card) {
    key.SetValue("BusType", vm::RegValue::Dword(BusTypeParameter(card.bus)));
    if (card.bus == sim::adapter::BusType::kPci) {
        key.SetValue("SlotNumber", vm::RegValue::Dword(card.slot));
        // Leaves the port, interrupt and attribute memory values of a PCI card's key untouched.
        return;
    }
    key.SetValue("IoBaseAddress", vm::RegValue::Dword(static_cast<std::uint32_t>(card.io_base)));
    key.SetValue("InterruptNumber", vm::RegValue::Dword(card.interrupt));
    key.SetValue("PCCARDAttributeMemoryAddress",
                 vm::RegValue::Dword(static_cast<std::uint32_t>(card.attribute_base)));
    key.SetValue("PCCARDAttributeMemorySize", vm::RegValue::Dword(card.attribute_length));
}

ndis::AdapterConfig AdapterFromParameters(const std::string& name, sim::adapter::Adapter& card) {
    ndis::AdapterConfig config;
    config.name = name;
    config.driver = "airpci";
    // LabAdapter replaces this with its installation's key, so the path matters to callers that
    // write through WriteParameter.
    config.registry_key = ParametersKey(name);
    config.resources = card.Resources();
    // A PC Card set up by the card enabler: the framework reports no resources for it.
    config.resources_queryable = card.options().bus == sim::adapter::BusType::kPci;
    return config;
}

}  // namespace lab
