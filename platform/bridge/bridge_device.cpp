// The bridge as user mode sees it: each open handle selects one adapter by instance name and
// carries queries to it.
#include <algorithm>
#include <string>

#include "platform/bridge/bridge.h"
#include "platform/bridge/registration.h"
#include "platform/kernel/le_bytes.h"
#include "platform/ndis/ntddndis.h"

namespace bridge {

namespace {

// Holds the state of one open handle, so two programs can have different adapters selected at the
// same time.
class BridgeFile : public vm::DeviceFile {
  public:
    explicit BridgeFile(Win9xBridge* bridge) : bridge_(bridge) {}
    void Control(const std::shared_ptr<vm::IoRequest>& request) override;

  private:
    void Select(vm::IoRequest& request);

    // Not owned: the bridge has to outlive every file that uses it.
    Win9xBridge* bridge_;
    // Weak, so a selection does not keep an adapter registered. Once the driver deregisters it,
    // lock() yields null and queries end as not ready.
    std::weak_ptr<Registration> selected_;
};

class BridgeDevice : public vm::KernelDevice {
  public:
    explicit BridgeDevice(Win9xBridge* bridge) : bridge_(bridge) {}
    std::unique_ptr<vm::DeviceFile> Open() override {
        return std::make_unique<BridgeFile>(bridge_);
    }

  private:
    Win9xBridge* bridge_;
};

// An unknown name is not an error: the request succeeds with 0 in the output and the earlier
// selection is gone. Too small an output buffer fails before the selection is touched.
void BridgeFile::Select(vm::IoRequest& request) {
    if (request.output().size() < 4) {
        request.Complete(vm::kIoInsufficientBuffer, 0);
        return;
    }
    // The name ends at its terminator or at the end of the input, whichever comes first.
    const auto& in = request.input();
    const auto end = std::find(in.begin(), in.end(), std::uint8_t{0});
    selected_ = bridge_->FindInstance(std::string(in.begin(), end));
    // The weak pointer is live exactly when a registration was found, as the bridge's own list
    // keeps that one alive.
    le::Write32(request.output(), 0, selected_.expired() ? 0 : 1);
    request.Complete(vm::kIoSuccess, 4);
}

// Each branch completes the request itself, except a query that reaches Bridge Query, which may
// leave it pending until the driver finishes it.
void BridgeFile::Control(const std::shared_ptr<vm::IoRequest>& request) {
    switch (request->code()) {
        case kIoctlSelectAdapter:
            Select(*request);
            return;
        case kIoctlReleaseAdapter:
            selected_.reset();
            request->Complete(vm::kIoSuccess, 0);
            return;
        case kIoctlListAdapters: {
            bool fits = false;
            const auto listing = bridge_->Listing(request->output().size(), fits);
            // Even without adapters a listing has its closing zero, so an empty one means that the
            // caller gave no output space.
            if (listing.empty()) {
                request->Complete(vm::kIoInsufficientBuffer, 0);
                return;
            }
            // Listing never returns more bytes than the capacity it was given, so the copy stays
            // within the output.
            std::copy(listing.begin(), listing.end(), request->output().begin());
            request->Complete(vm::kIoSuccess, static_cast<std::uint32_t>(listing.size()));
            return;
        }
        case IOCTL_NDIS_QUERY_GLOBAL_STATS: {
            // The locked pointer keeps the registration alive through the whole query, even if the
            // driver deregisters the adapter from inside its handler.
            const auto registration = selected_.lock();
            if (registration == nullptr) {
                request->Complete(vm::kIoNotReady, 0);
            } else if (request->input().size() < 4) {
                request->Complete(vm::kIoInvalidParameter, 0);
            } else {
                bridge_->Query(registration, request);
            }
            return;
        }
        default:
            request->Complete(vm::kIoInvalidFunction, 0);
    }
}

}  // namespace

// Defined here so that bridge.cpp can create the device while its classes stay private to this
// file.
std::shared_ptr<vm::KernelDevice> MakeBridgeDevice(Win9xBridge* bridge) {
    return std::make_shared<BridgeDevice>(bridge);
}

}  // namespace bridge
