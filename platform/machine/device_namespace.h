// The machine's device namespace: kernel-side stand-ins (the framework host, the Win9x bridge)
// publish named devices here, and the Win32 stand-in opens them by name ("\\.\NAME") and sends
// them I/O controls. A request completes at once or later, from a scheduled event; results are
// Win32 error codes, since user mode is the only side that reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// The Win32 error codes devices complete requests with.
enum IoError : std::uint32_t {
    kIoSuccess = 0,
    kIoInvalidFunction = 1,
    kIoNotReady = 21,
    kIoGenFailure = 31,
    kIoNotSupported = 50,
    kIoInvalidParameter = 87,
    kIoBusy = 170,
    kIoInsufficientBuffer = 122,
    kIoMoreData = 234,  // a partial answer: a warning, with its count
    kIoDeviceNotConnected = 1167,
};

class IoRequest {
  public:
    IoRequest(std::uint32_t code, std::vector<std::uint8_t> input, std::uint32_t output_length)
        : code_(code), input_(std::move(input)), output_(output_length, 0) {}

    std::uint32_t code() const { return code_; }
    const std::vector<std::uint8_t>& input() const { return input_; }
    // The device writes its answer here; it stays put until the request completes.
    std::vector<std::uint8_t>& output() { return output_; }
    const std::vector<std::uint8_t>& output() const { return output_; }

    // Where the caller's output buffer starts within an 8-byte word: a device that maps the
    // caller's buffer (direct I/O) sees it at that alignment.
    std::uint32_t output_alignment() const { return output_alignment_; }
    void set_output_alignment(std::uint32_t offset) { output_alignment_ = offset % 8; }

    bool completed() const { return completed_; }
    std::uint32_t error() const { return error_; }
    std::uint32_t bytes() const { return bytes_; }

    // Ends the request once; `bytes` beyond the output are cut to its length.
    void Complete(std::uint32_t error, std::uint32_t bytes);
    // Called when the request completes (at once if it already has).
    void OnComplete(std::function<void(IoRequest&)> call);

  private:
    std::uint32_t code_;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;
    std::uint32_t output_alignment_ = 0;
    bool completed_ = false;
    std::uint32_t error_ = kIoSuccess;
    std::uint32_t bytes_ = 0;
    std::function<void(IoRequest&)> on_complete_;
};

// One open of a device: closing the handle destroys it.
class DeviceFile {
  public:
    virtual ~DeviceFile() = default;
    // Starts the request; the device completes it now or later.
    virtual void Control(const std::shared_ptr<IoRequest>& request) = 0;
};

class KernelDevice {
  public:
    virtual ~KernelDevice() = default;
    // A new open, or null when the device refuses it.
    virtual std::unique_ptr<DeviceFile> Open() = 0;
};

class DeviceNamespace {
  public:
    // Names compare without regard to case; false when the name is taken.
    bool Add(std::string_view name, std::shared_ptr<KernelDevice> device);
    void Remove(std::string_view name);
    std::shared_ptr<KernelDevice> Find(std::string_view name) const;
    std::vector<std::string> Names() const;

  private:
    static std::string Fold(std::string_view name);
    std::map<std::string, std::pair<std::string, std::shared_ptr<KernelDevice>>> devices_;
};

}  // namespace vm
