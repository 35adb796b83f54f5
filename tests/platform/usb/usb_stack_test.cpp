// The USB stack stand-in as a client driver sees it: packets passed down and completed back up
// through completion routines at dispatch level, descriptor reads, configuration selection with
// the helpers, bulk transfers on virtual time, cancel and surprise removal.
#include "platform/usb/usb_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

// A device with one configuration: an interface with a bulk IN (0x81), a bulk OUT (0x02) and an
// interrupt IN (0x83) endpoint. It answers OUT transfers at once and IN transfers from a queue.
class ScriptedDevice : public vm::UsbDevice {
  public:
    // Byte 2 is the total length, 9 + 9 + 3 * 7 = 39, byte 4 the number of interfaces and byte 5
    // the configuration value. A test that adds descriptors has to change the first two to match.
    std::vector<std::uint8_t> config{9, 2, 39,   0, 1,  7,    0, 0x80, 50,  // configuration 7
                                     9, 4, 0,    0, 3,  0xFF, 0, 0,    0,   // interface 0
                                     7, 5, 0x81, 2, 64, 0,    0,            // bulk IN
                                     7, 5, 0x02, 2, 64, 0,    0,            // bulk OUT
                                     7, 5, 0x83, 3, 8,  0,    10};          // interrupt IN
    // Answers for configuration descriptors alone. For any other type it returns no value, which
    // the client sees as a stall.
    std::optional<std::vector<std::uint8_t>> GetDescriptor(std::uint8_t type, std::uint8_t,
                                                           std::uint16_t) override {
        if (type == 2) return config;
        return std::nullopt;
    }
    bool SetConfiguration(std::uint8_t value) override {
        configured = value;
        return true;
    }
    // Only notes the transfer; it completes when a test calls port.Finish with the id. The
    // outgoing bytes are copied because a span does not own what it points to.
    void StartTransfer(vm::UsbTransferId id, std::uint8_t endpoint,
                       std::span<const std::uint8_t> out, std::uint32_t room) override {
        started.push_back({id, endpoint, {out.begin(), out.end()}, room});
    }
    // Records the id and finishes nothing, so a cancelled transfer that completes was completed by
    // the stack.
    void CancelTransfer(vm::UsbTransferId id) override { cancelled.push_back(id); }

    struct Started {
        vm::UsbTransferId id;
        std::uint8_t endpoint;
        std::vector<std::uint8_t> out;
        // Bytes the client's buffer can take for an IN transfer.
        std::uint32_t room;
    };
    std::deque<Started> started;
    std::vector<vm::UsbTransferId> cancelled;
    std::uint8_t configured = 0;
};

struct Completion {
    int calls = 0;
    NTSTATUS status = 0;
    vm::Irql level = vm::kPassiveLevel;
    bool return_raised = false;  // returns at device level, as if it kept a lock
};

// The completion routine of the client's own packets. Its return value tells the stack to leave
// the packet alone, so the client still owns it afterwards and may send it again or free it. The
// status is copied here, at the moment of completion.
NTSTATUS Keep(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* c = static_cast<Completion*>(context);
    ++c->calls;
    c->status = irp->IoStatus.Status;
    c->level = vm::Machine::Current().cpu().Level();
    // The raised level is not undone here; the test that asks for it has to lower it again.
    if (c->return_raised) vm::Machine::Current().cpu().Raise(vm::kDeviceLevel);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

class UsbStackTest : public ::testing::Test {
  protected:
    // Sends `urb` synchronously as a client would: a built control packet and its event.
    NTSTATUS SubmitSync(URB& urb) {
        // The event and the status block live in this frame and are written at completion, so the
        // function must not return while the packet is under way.
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, port.DeviceObject(),
                                                 nullptr, 0, nullptr, 0, TRUE, &event, &iosb);
        // The transfer request travels in the first argument of the next stack location, the one
        // the called driver will see as its own.
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
        NTSTATUS status = IofCallDriver(port.DeviceObject(), irp);
        // The status block counts only if the call pended; otherwise the returned status is
        // already the answer. The wait runs the machine for at most one virtual second. The packet
        // is not freed here, because one built this way is freed by the system on completion.
        if (status == STATUS_PENDING) {
            machine.RunUntil([&] { return event.Signaled != 0; }, vm::kSecond);
            status = iosb.Status;
        }
        return status;
    }

    // Reads the configuration and selects it; returns the pipes of the interface.
    std::vector<USBD_PIPE_INFORMATION> Configure() {
        std::vector<std::uint8_t> block(256);
        URB urb{};
        UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), 2, 0, 0,
                                     block.data(), nullptr, 256, nullptr);
        EXPECT_EQ(SubmitSync(urb), STATUS_SUCCESS);
        auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(block.data());
        // The list has no count. It ends at the entry whose descriptor is null, which is the
        // zeroed second one.
        USBD_INTERFACE_LIST_ENTRY list[2]{};
        // A key of -1 matches anything, so six of them find the first interface.
        list[0].InterfaceDescriptor =
            USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, -1, -1, -1);
        EXPECT_NE(list[0].InterfaceDescriptor, nullptr);
        PURB select = USBD_CreateConfigurationRequestEx(config, list);
        EXPECT_EQ(SubmitSync(*select), STATUS_SUCCESS);
        // The interface information lies inside the select request, so the pipes are copied out
        // before that block is freed below.
        std::vector<USBD_PIPE_INFORMATION> pipes;
        const USBD_PIPE_INFORMATION* p = list[0].Interface->Pipes;
        for (ULONG i = 0; i < list[0].Interface->NumberOfPipes; ++i) pipes.push_back(p[i]);
        ExFreePool(select);
        return pipes;
    }

    // A reusable packet of the client's own with a bulk transfer and a completion routine.
    PIRP Submit(URB& urb, Completion& done) {
        // One stack location more than the port's device object asks for. The status of the call
        // is dropped here, so tests that need it use Resubmit. The caller frees the packet with
        // IoFreeIrp.
        PIRP irp = IoAllocateIrp(static_cast<CCHAR>(port.DeviceObject()->StackSize + 1), FALSE);
        Resubmit(irp, urb, done);
        return irp;
    }
    // Fills in the next stack location from scratch for each trip, which is what allows one packet
    // to carry several transfers in turn.
    NTSTATUS Resubmit(PIRP irp, URB& urb, Completion& done) {
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &urb;
        // The three flags ask for the routine on success, on error and on cancel, so done is
        // updated however the transfer ends.
        IoSetCompletionRoutine(irp, Keep, &done, TRUE, TRUE, TRUE);
        // A packet that was cancelled on an earlier trip would otherwise start this one with the
        // cancel flag still set.
        irp->Cancel = FALSE;
        return IofCallDriver(port.DeviceObject(), irp);
    }

    // The order matters: the port refers to the stack and the device, and the stack to the
    // machine. Members are destroyed in reverse, so each goes before what it refers to.
    vm::Machine machine;
    usb::UsbStack stack{machine};
    ScriptedDevice device;
    usb::UsbPort port{stack, &device};
};

TEST_F(UsbStackTest, ConfigurationIsReadAndSelectedWithThePipesOfTheInterface) {
    const auto pipes = Configure();
    ASSERT_EQ(pipes.size(), 3u);
    EXPECT_EQ(pipes[0].EndpointAddress, 0x81);
    EXPECT_EQ(pipes[0].PipeType, UsbdPipeTypeBulk);
    EXPECT_EQ(pipes[1].EndpointAddress, 0x02);
    EXPECT_EQ(pipes[2].PipeType, UsbdPipeTypeInterrupt);
    EXPECT_EQ(pipes[2].MaximumPacketSize, 8);
    EXPECT_NE(pipes[0].PipeHandle, pipes[1].PipeHandle);
    // 7 is the value at byte 5 of the descriptor, so the selection reached the device with the
    // configuration that was read.
    EXPECT_EQ(device.configured, 7);
    // Two control requests, each a millisecond on the bus; nothing leaked.
    EXPECT_EQ(machine.Now(), 2 * vm::kMillisecond);
    EXPECT_EQ(stack.OutstandingIrps(), 0u);
    EXPECT_EQ(stack.OutstandingPool(), 0u);
    EXPECT_TRUE(stack.Faults().empty());
}

TEST_F(UsbStackTest, DescriptorLongerThanTheBlockIsCutToItAndAStalledOneFails) {
    std::uint8_t block[12];
    URB urb{};
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), 2, 0, 0, block,
                                 nullptr, sizeof block, nullptr);
    EXPECT_EQ(SubmitSync(urb), STATUS_SUCCESS);
    // The device offers 39 bytes and the block takes 12; the length field is rewritten to what was
    // delivered, and the cut is still a success.
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 12u);
    EXPECT_EQ(block[2], 39);  // the total length tells the client to read again
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), 3, 0, 0, block,
                                 nullptr, sizeof block, nullptr);
    EXPECT_EQ(SubmitSync(urb), STATUS_UNSUCCESSFUL);
    // The packet's status says just that the request failed. The reason, a stall, is found in the
    // request's own header.
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
}

TEST_F(UsbStackTest, ParseFindsInterfacesByKeyAndStopsAtTheEnd) {
    device.config[4] = 2;
    device.config.insert(device.config.end(), {9, 4, 1, 0, 0, 0x08, 6, 0x50, 0});
    // Must follow the insert: 39 + 9 = 48. The parser goes by this total, so with the old value
    // the new interface would lie beyond the end.
    device.config[2] = static_cast<std::uint8_t>(device.config.size());
    // Taken after the insert as well, since growing the vector may move its storage.
    auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(device.config.data());
    auto* second = USBD_ParseConfigurationDescriptorEx(config, config, 1, -1, -1, -1, -1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->bInterfaceClass, 0x08);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, 0x03, -1, -1), nullptr);
    // The position after the last descriptor is the end of the block, so even a search that
    // matches anything finds nothing.
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, second + 1, -1, -1, -1, -1, -1), nullptr);
}

TEST_F(UsbStackTest, BulkTransfersCompleteOnVirtualTimeAtDispatchLevelAndThePacketIsReused) {
    const auto pipes = Configure();
    std::vector<std::uint8_t> out(64, 0x11);
    URB urb{};
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipes[1].PipeHandle, out.data(), nullptr, 64, 0,
                                           nullptr);
    Completion done;
    PIRP irp = Submit(urb, done);
    ASSERT_EQ(device.started.size(), 1u);
    EXPECT_EQ(device.started[0].endpoint, 0x02);
    EXPECT_EQ(device.started[0].out.size(), 64u);
    EXPECT_EQ(done.calls, 0);
    // Finish is called from outside the device's StartTransfer, with the id noted there.
    port.Finish(device.started[0].id, vm::UsbOutcome::kDone);
    EXPECT_EQ(done.calls, 0);  // completion runs as a dispatch event, not inside Finish
    // Running for zero time executes what is already due and leaves the clock where it is.
    machine.RunFor(0);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.status, STATUS_SUCCESS);
    EXPECT_EQ(done.level, vm::kDispatchLevel);
    EXPECT_EQ(machine.cpu().Level(), vm::kPassiveLevel);

    // The same packet carries an IN transfer: short data with the short flag arrives whole.
    std::vector<std::uint8_t> in(100, 0);
    UsbBuildInterruptOrBulkTransferRequest(
        &urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipes[0].PipeHandle, in.data(), nullptr, 100,
        USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    // The return value is checked on this trip: a transfer handed to the device pends, even though
    // it will be finished in the next few lines.
    EXPECT_EQ(Resubmit(irp, urb, done), STATUS_PENDING);
    ASSERT_EQ(device.started.size(), 2u);
    EXPECT_EQ(device.started[1].room, 100u);
    const std::uint8_t answer[3] = {1, 0x80, 7};
    port.Finish(device.started[1].id, vm::UsbOutcome::kDone, answer);
    machine.RunFor(0);
    EXPECT_EQ(done.calls, 2);
    // The length held 100 as the room offered and now holds the 3 bytes that arrived, so it must
    // be set again before another transfer.
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 3u);
    EXPECT_EQ(in[2], 7);
    IoFreeIrp(irp);
    EXPECT_EQ(stack.OutstandingIrps(), 0u);
    EXPECT_TRUE(stack.Faults().empty());
}

TEST_F(UsbStackTest, FailedInTransfersReportTheirKind) {
    const auto pipes = Configure();
    // The outcome and byte count are what the device reports for a 16-byte buffer; the last two
    // fields are the packet's status and the request's own. Flags of 3 mean IN with short
    // transfers allowed, 1 means IN alone.
    struct Case {
        vm::UsbOutcome outcome;
        std::size_t bytes;
        ULONG flags;
        NTSTATUS irp;
        USBD_STATUS urb;
    };
    // The last two rows report success from the device and still fail: 17 bytes overrun the
    // 16-byte buffer, and 8 bytes are too few when the short flag is absent.
    const Case cases[] = {
        {vm::UsbOutcome::kStall, 0, 3, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID},
        {vm::UsbOutcome::kNotResponding, 0, 3, STATUS_UNSUCCESSFUL, USBD_STATUS_DEV_NOT_RESPONDING},
        {vm::UsbOutcome::kDataError, 0, 3, STATUS_DEVICE_DATA_ERROR,
         USBD_STATUS_ERROR_SHORT_TRANSFER},
        {vm::UsbOutcome::kDone, 17, 3, STATUS_UNSUCCESSFUL, USBD_STATUS_BABBLE_DETECTED},
        {vm::UsbOutcome::kDone, 8, 1, STATUS_DEVICE_DATA_ERROR, USBD_STATUS_ERROR_SHORT_TRANSFER},
    };
    for (const Case& c : cases) {
        // The buffer is filled with 0xEE and the device sends 0x42, so even a partial copy would
        // be seen.
        std::vector<std::uint8_t> in(16, 0xEE);
        const std::vector<std::uint8_t> data(c.bytes, 0x42);
        URB urb{};
        UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                               pipes[0].PipeHandle, in.data(), nullptr, 16, c.flags,
                                               nullptr);
        Completion done;
        PIRP irp = Submit(urb, done);
        // The list of started transfers grows with each case, so the current one is the last.
        port.Finish(device.started.back().id, c.outcome, data);
        machine.RunFor(0);
        EXPECT_EQ(done.status, c.irp);
        EXPECT_EQ(urb.UrbHeader.Status, c.urb);
        EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 0u);
        EXPECT_EQ(in[0], 0xEE);  // nothing copied from a failed transfer
        IoFreeIrp(irp);
    }
}

TEST_F(UsbStackTest, CancelEndsAPendingTransferAndReportsWhetherOneWasThere) {
    const auto pipes = Configure();
    std::vector<std::uint8_t> in(64);
    URB urb{};
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipes[0].PipeHandle, in.data(), nullptr, 64, 3, nullptr);
    Completion done;
    PIRP irp = Submit(urb, done);
    // The answer is true because the transfer was pending. The completion itself still comes as an
    // event, so the machine has to run before the routine is called.
    EXPECT_TRUE(IoCancelIrp(irp));
    ASSERT_EQ(device.cancelled.size(), 1u);
    machine.RunFor(0);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.status, STATUS_CANCELLED);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_CANCELED);
    EXPECT_FALSE(IoCancelIrp(irp));  // completed: nothing to cancel
    // A device finishing the cancelled transfer late changes nothing.
    port.Finish(device.started[0].id, vm::UsbOutcome::kDone);
    machine.RunFor(0);
    // The id is no longer known to the port, so a late finish must not call the routine again for
    // a packet that the client may already have reused or freed.
    EXPECT_EQ(done.calls, 1);
    IoFreeIrp(irp);
}

TEST_F(UsbStackTest, UnplugEndsTransfersInFlightAndFailsLaterOnesAtOnce) {
    const auto pipes = Configure();
    std::vector<std::uint8_t> in(64);
    URB urb{};
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipes[0].PipeHandle, in.data(), nullptr, 64, 3, nullptr);
    Completion done;
    PIRP irp = Submit(urb, done);
    // The test never finishes or cancels the transfer; unplugging alone ends it, with a status
    // that tells removal from a cancel.
    port.Unplug();
    machine.RunFor(0);
    EXPECT_EQ(done.status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(Resubmit(irp, urb, done), STATUS_DEVICE_NOT_CONNECTED);
    // No time was run since the call. A client that resubmits from its completion routine would
    // therefore be called again from within its own call.
    EXPECT_EQ(done.calls, 2);  // completed inside the call, not later
    IoFreeIrp(irp);
    std::uint8_t block[9];
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), 2, 0, 0, block,
                                 nullptr, 9, nullptr);
    // Control requests fail the same way, here through the returned status without any wait.
    EXPECT_EQ(SubmitSync(urb), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(stack.OutstandingIrps(), 0u);
}

TEST_F(UsbStackTest, ClientMistakesAreRecordedNotFollowed) {
    machine.faults().Expect(vm::FaultKind::kUsb);
    const auto pipes = Configure();
    std::vector<std::uint8_t> buffer(64);
    URB urb{};
    // IN direction flags on the OUT pipe.
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipes[1].PipeHandle, buffer.data(), nullptr, 64, 3,
                                           nullptr);
    Completion done;
    PIRP irp = Submit(urb, done);
    // The request is refused before it reaches the device and completes inside Submit, so the
    // status is there without running the machine.
    EXPECT_EQ(done.status, STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(device.started.empty());
    EXPECT_EQ(stack.Faults().size(), 1u);
    IoFreeIrp(irp);
    // Freed a second time on purpose; the stack records it as the second fault and does not act on
    // it.
    IoFreeIrp(irp);
    EXPECT_EQ(stack.Faults().size(), 2u);
}

TEST_F(UsbStackTest, ASynchronousRequestBuiltAtDispatchLevelIsALevelFault) {
    machine.faults().Expect(vm::FaultKind::kLevel);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    // The old level is kept and restored right after the call, so that only the building of the
    // packet happens at dispatch level.
    const vm::Irql old = machine.cpu().Raise(vm::kDispatchLevel);
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, port.DeviceObject(),
                                             nullptr, 0, nullptr, 0, TRUE, &event, &iosb);
    machine.cpu().Lower(old);
    // The rule broken is recorded, yet the packet is still handed out. It was never sent, so the
    // test has to free it.
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(stack.Faults(),
              std::vector<std::string>{"IoBuildDeviceIoControlRequest above passive level"});
    IoFreeIrp(irp);
}

TEST_F(UsbStackTest, ACompletionRoutineReturningAtAnotherLevelIsAFault) {
    machine.faults().Expect(vm::FaultKind::kSpinLock);
    machine.faults().Expect(vm::FaultKind::kUsb);
    const auto pipes = Configure();
    std::vector<std::uint8_t> buffer(64);
    URB urb{};
    // Refused at once (IN flags on the OUT pipe), so the routine runs inside the call.
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipes[1].PipeHandle, buffer.data(), nullptr, 64, 3,
                                           nullptr);
    Completion done;
    done.return_raised = true;
    PIRP irp = Submit(urb, done);
    // The routine returned at device level, so the test brings the processor back to passive
    // before anything else runs.
    machine.cpu().Lower(vm::kPassiveLevel);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(machine.faults().CountOf(vm::FaultKind::kSpinLock), 1u);
    IoFreeIrp(irp);
}

TEST_F(UsbStackTest, InjectedAllocationFailureRefusesPacketsAndPool) {
    machine.faults().Expect(vm::FaultKind::kUsb);
    // The index counts from 0 and is shared by pool blocks and packets: the pool block is request
    // 0 and succeeds, the packet is request 1 and is refused.
    stack.SetAllocationFailure([](std::uint64_t index) { return index == 1; });
    void* first = ExAllocatePoolWithTag(NonPagedPool, 16, 0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(IoAllocateIrp(3, FALSE), nullptr);
    EXPECT_EQ(stack.OutstandingPool(), 1u);
    ExFreePool(first);
    EXPECT_EQ(stack.OutstandingPool(), 0u);
    // The block is already gone and the count is 0, so this free is recorded as a fault and
    // changes nothing else.
    ExFreePool(first);
    EXPECT_EQ(stack.Faults().size(), 1u);
}

}  // namespace
