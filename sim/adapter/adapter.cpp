/*
 * Assembles a chip, its register file and the bus-specific parts, and plugs them into the
 * machine's bus. Interrupt levels travel from the register file through Drive, which counts the
 * adapters holding each line, so one of them cannot lower a line another still holds. Pull
 * silences the parts but leaves them attached; the destructor detaches them.
 */
#include "sim/adapter/adapter.h"

#include <map>

namespace sim::adapter {

namespace {
// Adapters may share an interrupt vector: the line is high while any of them drives it.
std::map<vm::InterruptLine*, int>& Drivers() {
    static std::map<vm::InterruptLine*, int> drivers;
    return drivers;
}
}  // namespace

Adapter::Adapter(vm::Machine& machine, AdapterOptions options)
    : machine_(machine), options_(std::move(options)) {
    const bool pci = options_.bus == BusType::kPci;
    // Replaces any width the caller put in the options, and has to come before the chip is built
    // from them.
    options_.chip.aux_address_bits = pci ? 19 : 23;
    chip_ = std::make_unique<Chip>(machine_.scheduler(), options_.chip);
    registers_ = std::make_unique<RegisterFile>(*chip_, pci, pci);
    registers_->OnLine([this](bool level) { Drive(level); });
    auto& bus = machine_.bus();
    if (pci) {
        bus.AttachMemory(options_.memory_base, registers_->WindowLength(), registers_.get());
        pci_ = std::make_unique<PciConfig>(static_cast<std::uint32_t>(options_.memory_base),
                                           static_cast<std::uint8_t>(options_.interrupt),
                                           options_.chip.platform_id);
        bus.AttachPciSlot(options_.slot, pci_.get());
    } else {
        bus.AttachPorts(options_.io_base, registers_->WindowLength(), registers_.get());
    }
    if (options_.bus == BusType::kPcCard) {
        attribute_ = std::make_unique<AttributeMemory>(*chip_, options_.attribute_length);
        bus.AttachMemory(options_.attribute_base, options_.attribute_length, attribute_.get());
    }
}

Adapter::~Adapter() {
    // Gives up this adapter's share of the line first; otherwise the static count would keep it
    // high for the others.
    Drive(false);
    auto& bus = machine_.bus();
    if (pci_) {
        bus.DetachMemory(options_.memory_base);
        bus.DetachPciSlot(options_.slot);
    } else {
        bus.DetachPorts(options_.io_base);
    }
    if (attribute_) bus.DetachMemory(options_.attribute_base);
    chip_->Kill();
}

void Adapter::Drive(bool level) {
    // Repeated levels must not count twice: each adapter adds at most one to the line's count.
    if (level == line_) return;
    line_ = level;
    auto& line = machine_.bus().Line(options_.interrupt);
    int& count = Drivers()[&line];
    count += level ? 1 : -1;
    line.Set(count > 0);
    // With two adapters on vector 10 the count is 2; the first to drop leaves 1 and the line high,
    // the second leaves 0 and lowers it. The count refers into the map, so the erase comes last.
    if (count == 0) Drivers().erase(&line);
}

// A negative count fails the command without end, and 0 switches the fault off; Chip::Complete
// uses it up.
void Adapter::FailCommand(std::uint16_t code, std::uint16_t result_code, int times) {
    auto& f = chip_->faults();
    f.fail_code = code;
    f.fail_result = result_code;
    f.fail_count = times;
}

void Adapter::Pull(bool glitch) {
    registers_->Pull();
    if (attribute_) attribute_->Pull();
    if (pci_) pci_->Pull();
    chip_->Kill();
    // If line_ is still high here, the first call does nothing and only the fall shows.
    if (glitch) {  // the contacts bounce as the card leaves: one edge for the host to see
        Drive(true);
        Drive(false);
    }
}

vm::DeviceResources Adapter::Resources() const {
    vm::DeviceResources r;
    r.slot = options_.slot;
    vm::ResourceDescriptor irq;
    irq.type = vm::ResourceDescriptor::kInterrupt;
    irq.vector = options_.interrupt;
    irq.level = options_.interrupt;
    irq.latched = options_.bus == BusType::kIsa;  // ISA cards raise edges
    switch (options_.bus) {
        case BusType::kPci: {
            r.interface_type = vm::kPci;
            vm::ResourceDescriptor mem;
            mem.type = vm::ResourceDescriptor::kMemory;
            mem.start = options_.memory_base;
            mem.length = registers_->WindowLength();
            r.list.push_back(mem);
            break;
        }
        case BusType::kPcCard:
        case BusType::kIsa: {
            r.interface_type = options_.bus == BusType::kIsa ? vm::kIsa : vm::kPcmcia;
            vm::ResourceDescriptor port;
            port.type = vm::ResourceDescriptor::kPort;
            port.start = options_.io_base;
            port.length = registers_->WindowLength();
            r.list.push_back(port);
            if (attribute_) {
                vm::ResourceDescriptor attr;
                attr.type = vm::ResourceDescriptor::kMemory;
                attr.start = options_.attribute_base;
                attr.length = options_.attribute_length;
                r.list.push_back(attr);
            }
            break;
        }
    }
    // The interrupt comes last on every bus; a PC Card lists ports, attribute memory, interrupt.
    r.list.push_back(irq);
    return r;
}

}  // namespace sim::adapter
