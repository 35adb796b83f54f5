/*
 * Answers device I/O requests that arrive over a pair of FIFOs. Pump reads bytes into pending_,
 * cuts whole requests out of them and hands each to a file opened on the named device; the
 * completion callback frames an answer into unsent_, which Pump writes as far as the FIFO takes
 * it. A request may complete at once or long after the Pump that started it, so in_flight_ holds
 * it until then. The state moves only forward, towards kEnded.
 */
#include "lab/serve/relay_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/kernel/le_bytes.h"
#include "platform/win32/reg_file.h"

namespace lab {

namespace {

constexpr std::uint32_t kQueryGlobalStats = 0x00170002;
constexpr std::size_t kShownBytes = 8;

std::string Path(const std::string& dir, const char* name) {
    return dir + "/" + name;
}

}  // namespace

// The server object is built only after mkdir has succeeded, so a folder that was there before is
// left alone. From then on an early return destroys the object, whose destructor closes and
// deletes what had been made.
std::unique_ptr<RelayServer> RelayServer::Open(vm::Machine& machine, const std::string& dir,
                                               std::string& error) {
    if (mkdir(dir.c_str(), 0700) != 0) {
        error = "cannot make " + dir + ": " + std::strerror(errno) +
                (errno == EEXIST ? " (it must not exist yet)" : "");
        return nullptr;
    }
    std::unique_ptr<RelayServer> server(new RelayServer(machine, dir));
    for (const char* name : {relay::kToLab, relay::kFromLab}) {
        if (mkfifo(Path(dir, name).c_str(), 0600) != 0) {
            error = "cannot make " + Path(dir, name) + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    // The relay's end opens without waiting: a reader already waits on its requests, and a
    // writer holds its answers' FIFO open (this one, read-write), so the relay's reads end only
    // when the lab does.
    server->to_lab_ = open(Path(dir, relay::kToLab).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening a FIFO for writing alone, without blocking, fails with ENXIO while it has no reader;
    // read-write succeeds before the relay comes. Holding a read end also keeps a write here from
    // raising SIGPIPE.
    server->from_lab_ = open(Path(dir, relay::kFromLab).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (server->to_lab_ < 0 || server->from_lab_ < 0) {
        error = "cannot open the FIFOs in " + dir + ": " + std::strerror(errno);
        return nullptr;
    }
    // The machine's registry as the programs on the other side must see it (the installed
    // adapters with their descriptions and device names), for Wine's regedit to import.
    std::ofstream registry(Path(dir, kMachineRegistry), std::ios::binary);
    registry << win32::SaveRegText(machine.registry(), "HKLM");
    if (!registry) {
        error = "cannot write " + Path(dir, kMachineRegistry);
        return nullptr;
    }
    machine.timeline().Add("lab", "serve: waiting for the relay at " + dir);
    return server;
}

// The callbacks set in Start hold `this`, and a device may keep a request longer than the server
// lives, so they are replaced before anything else goes.
RelayServer::~RelayServer() {
    // A late answer has nowhere to go.
    for (auto& request : in_flight_) request->OnComplete([](vm::IoRequest&) {});
    if (to_lab_ >= 0) close(to_lab_);
    if (from_lab_ >= 0) close(from_lab_);
    unlink(Path(dir_, relay::kToLab).c_str());
    unlink(Path(dir_, relay::kFromLab).c_str());
    unlink(Path(dir_, kMachineRegistry).c_str());
    rmdir(dir_.c_str());
}

// Reading comes before writing, so that an answer produced inside Start can leave in the same
// call. Once the channel has ended, queued answers are no longer written.
RelayServer::State RelayServer::Pump() {
    if (state_ == State::kEnded) return state_;
    // Let go of the requests that completed (not from their own completion call).
    std::erase_if(in_flight_, [](const auto& r) { return r->completed(); });
    Read();
    while (!unsent_.empty() && state_ != State::kEnded) {
        const ssize_t wrote = write(from_lab_, unsent_.data(), unsent_.size());
        if (wrote < 0) {
            if (errno != EAGAIN && errno != EINTR)
                End(std::string("answer lost: ") + strerror(errno));
            break;
        }
        // A write may take only a part: with 100 bytes queued and 60 written, the last 40 move to
        // the front and are tried again.
        unsent_.erase(unsent_.begin(), unsent_.begin() + wrote);
    }
    return state_;
}

void RelayServer::Read() {
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t got = read(to_lab_, chunk, sizeof chunk);
        if (got < 0) {
            if (errno != EAGAIN && errno != EINTR)
                End(std::string("read failed: ") + strerror(errno));
            break;
        }
        if (got == 0) {
            // No writer: before the relay came, it has not come yet; after, it has gone.
            if (state_ == State::kConnected) End("the relay closed the channel");
            break;
        }
        // The first bytes make the connection, not the opening of the FIFO: a relay that opens and
        // closes it silently leaves the state at kWaiting.
        if (state_ == State::kWaiting) {
            state_ = State::kConnected;
            machine_.timeline().Add("lab", "serve: the relay connected");
        }
        pending_.insert(pending_.end(), chunk, chunk + got);
        for (;;) {
            RelayRequest request;
            std::size_t used = 0;
            std::string why;
            // A chunk may end in the middle of a request or hold several. With one and a half in
            // pending_, the first is erased and started, and the half waits for more bytes.
            const FrameRead read = ReadRelayRequest(pending_, request, used, why);
            if (read == FrameRead::kIncomplete) break;
            if (read == FrameRead::kBad) {
                End("refused what the relay sent: " + why);
                return;
            }
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
            Start(std::move(request));
        }
    }
}

void RelayServer::Start(RelayRequest request) {
    ++counters_.requests;
    if (request.kind == relay::kHello) {
        // The list is each name with a zero byte after it and one more zero at the end: AB and C
        // give 41 42 00 43 00 00, and no devices give a single zero.
        std::vector<std::uint8_t> names;
        std::string listed;
        for (const std::string& name : machine_.devices().Names()) {
            if (name.size() > relay::kMaxName) continue;
            names.insert(names.end(), name.begin(), name.end());
            names.push_back(0);
            listed += (listed.empty() ? "" : ", ") + name;
        }
        names.push_back(0);
        machine_.timeline().Add("lab", "serve: devices " + (listed.empty() ? "(none)" : listed));
        Answer(request.sequence, 0, static_cast<std::uint32_t>(names.size()), names);
        return;
    }
    std::string what = vm::Printf("serve: %s I/O control 0x%08X", request.name.c_str(),
                                  static_cast<unsigned>(request.code));
    std::uint32_t oid = 0;
    if (request.code == kQueryGlobalStats && le::Read32(request.input, 0, oid))
        what += vm::Printf(" query 0x%08X", static_cast<unsigned>(oid));
    vm::DeviceFile* file = FileFor(request.name);
    if (file == nullptr) {
        machine_.timeline().Add("lab", what + ": no such device now");
        Answer(request.sequence, NtStatusFor(vm::kIoDeviceNotConnected), 0, {});
        return;
    }
    auto io = std::make_shared<vm::IoRequest>(request.code, std::move(request.input),
                                              request.output_length);
    // In place, the device works on the caller's own bytes.
    if (relay::WritesInPlace(request.code)) io->output() = std::move(request.output);
    // The request is listed and its callback set before Control, since a device may complete it
    // inside that call.
    in_flight_.push_back(io);
    const std::uint32_t sequence = request.sequence;
    io->OnComplete([this, sequence, what](vm::IoRequest& done) {
        const std::uint32_t error = done.error();
        const bool counted = error == vm::kIoSuccess || error == vm::kIoMoreData;
        const std::uint32_t bytes = counted ? done.bytes() : 0;
        // In place the whole buffer goes back, as the relay leaves it in the caller's memory.
        const std::size_t back = relay::WritesInPlace(done.code()) ? done.output().size() : bytes;
        // The timeline shows what the program got: its first bytes are enough to tell answers
        // apart.
        std::string shown;
        for (std::size_t i = 0; i < bytes && i < kShownBytes; ++i)
            shown += vm::Printf("%02X", done.output()[i]);
        machine_.timeline().Add(
            "lab", what + vm::Printf(": error %u, %u bytes%s%s", static_cast<unsigned>(error),
                                     static_cast<unsigned>(bytes), shown.empty() ? "" : " ",
                                     shown.c_str()));
        Answer(sequence, NtStatusFor(error), bytes,
               std::span<const std::uint8_t>(done.output()).first(back));
    });
    file->Control(io);
}

vm::DeviceFile* RelayServer::FileFor(const std::string& name) {
    auto device = machine_.devices().Find(name);
    if (device == nullptr) {
        files_.erase(name);
        return nullptr;
    }
    // A new name gets an empty entry here, which differs from any device and so leads to an open.
    // The comparison is by object: a device that came back under the same name is another one, and
    // its file is opened anew.
    auto& [opened, file] = files_[name];
    if (opened != device) {
        opened = device;
        file = device->Open();
    }
    return file.get();
}

// Only queues the frame; Pump writes it. Completions after the end are dropped uncounted, so
// answered can stay below requests.
void RelayServer::Answer(std::uint32_t sequence, std::uint32_t status, std::uint32_t information,
                         std::span<const std::uint8_t> output) {
    if (state_ == State::kEnded) return;
    ++counters_.answered;
    const auto frame = RelayAnswer(sequence, status, information, output);
    unsent_.insert(unsent_.end(), frame.begin(), frame.end());
}

void RelayServer::End(const std::string& why) {
    state_ = State::kEnded;
    machine_.timeline().Add("lab", "serve: channel ended: " + why);
}

}  // namespace lab
