// How a simulated card is set up for the driver, as its installation would: the registry key of its
// parameters, the bus parameters written there, and the framework adapter that offers the card to
// the driver. The lab and the test benches set cards up through these alone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ndis/host_adapter.h"
#include "platform/registry/registry.h"
#include "sim/adapter/adapter.h"

namespace lab {

// The registry key of an adapter's parameters.
std::string ParametersKey(const std::string& adapter_name);

// Writes one of an adapter's parameters as its installation would: a number or a string.
void WriteParameter(vm::Registry& registry, const std::string& adapter_name,
                    const std::string& keyword, std::uint32_t value);
void WriteParameter(vm::Registry& registry, const std::string& adapter_name,
                    const std::string& keyword, const std::string& value);

// The BusType parameter of a card on `bus`.
std::uint32_t BusTypeParameter(sim::adapter::BusType bus);

// Writes a card's bus parameters: its bus type and, for a PCI card, its slot; for any other card
// its port, interrupt and attribute memory, which the framework does not report for it.
void WriteBusParameters(vm::RegKey& key, const sim::adapter::AdapterOptions& card);

// The framework adapter for a card whose resources come from its parameters (PCI cards: from the
// framework, as always).
ndis::AdapterConfig AdapterFromParameters(const std::string& name, sim::adapter::Adapter& card);

}  // namespace lab
