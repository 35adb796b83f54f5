// A machine with a running adapter behind airgate (the test miniport, answering the applet's
// private requests from a script and recording them), the Win32 system with the resource
// library installed, and the desktop a person works the pages on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "NetCfg/adapter_channel.h"
#include "NetCfg/panel_adapter.h"
#include "NetCfg/registry_helpers.h"
#include "platform/airtext/airtext.h"
#include "platform/mfc/desktop.h"
#include "platform/mfc/person.h"
#include "platform/win32/installed_adapters.h"
#include "tests/fixtures/applet_request_codes.h"
#include "tests/host/host_fixture.h"

// Plays a scripted driver to the code under test: a test sets answers and refusals in Driver(),
// AnswerScripted replays them and logs each request, and the test then reads the log.
// PanelBench::SetUp empties that shared script, hooks it into the test miniport and loads the
// driver, but creates no adapter. A test calls InstallAdapter for that. The script is looked up at
// each request, so a test may change it while the adapter runs.
struct SentRequest {
    std::uint32_t oid;
    std::vector<std::uint8_t> bytes;
};

// What the driver answers and what it was sent.
struct ScriptedDriver {
    // In order of arrival, refused requests included. It grows until a test, TakeSent or the next
    // SetUp empties it.
    std::vector<SentRequest> sent;
    // Looked at before `answers`, so such a request leaves the caller's buffer untouched.
    std::set<std::uint32_t> failing;
    // Refused after the answer was written into the buffer.
    std::set<std::uint32_t> failingWithAnswer;
    // A code without an entry still succeeds with its buffer unchanged, so the caller's preset
    // stands as the answer.
    std::map<std::uint32_t, std::vector<std::uint8_t>> answers;
};
inline ScriptedDriver& Driver() {
    // The miniport's hook is a plain function with no fixture to hand, so the script has to be
    // reachable from anywhere. It outlives each test for the same reason.
    static ScriptedDriver driver;
    return driver;
}

inline NDIS_STATUS AnswerScripted(NDIS_OID oid, PVOID buffer, ULONG length, PULONG written,
                                  PULONG needed) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // Copied before any answer goes in, so the log holds what the caller sent and not what it got
    // back.
    Driver().sent.push_back({oid, std::vector<std::uint8_t>(bytes, bytes + length)});
    *needed = 0;
    if (Driver().failing.count(oid) != 0) return NDIS_STATUS_FAILURE;
    const auto answer = Driver().answers.find(oid);
    if (answer != Driver().answers.end()) {
        // Clipped to the caller's buffer. A shorter answer leaves the tail alone: 13 bytes into a
        // buffer of 16 keep the caller's last three.
        const std::size_t count = std::min<std::size_t>(answer->second.size(), length);
        std::copy(answer->second.begin(), answer->second.begin() + count, bytes);
    }
    if (Driver().failingWithAnswer.count(oid) != 0) return NDIS_STATUS_FAILURE;
    *written = length;
    return NDIS_STATUS_SUCCESS;
}

class PanelBench : public HostTest {
  protected:
    // Ends in the instance "0001" that InstallAdapter gives the card; the two must stay the same.
    static constexpr const char* kAdapterKey =
        "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\0001";
    static constexpr const char* kDescription = "Tessavo Wireless LAN PC Card";

    void SetUp() override {
        HostTest::SetUp();
        // The script is static, so without this a test would start with the answers and refusals
        // of the one before.
        Driver() = {};
        // TakeSent leaves out the requests for this and the next two answers.
        Driver().answers[OID_802_3_PERMANENT_ADDRESS] = {0x00, 0x60, 0x1D, 0x12, 0x34, 0x56};
        Driver().answers[applet_codes::OID_AIR_GET_SERIAL_NUMBER] = {'9', '9', 'S', 'N', '0', '0',
                                                                     '1', '2', '3', '4', '5', '6'};
        Driver().answers[applet_codes::OID_AIR_GET_CHANNEL_MASK] = {0xFF, 0x07};
        // Hooked in before the driver loads, so no query can come ahead of the script.
        testmini::knobs().extra_query = &AnswerScripted;
        ASSERT_EQ(host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
        system.InstallLibrary(
            airtext::kFileName,
            {{airtext::kResourcesExport, reinterpret_cast<FARPROC>(&airtext::AirTextResources)}});
        // Process-wide: AfxLoadString takes its texts from this module until TearDown resets it.
        AfxSetResourceHandle(&airtext::Module());
        adapter.adapterKey = kAdapterKey;
        adapter.description = std::string("[0001] ") + kDescription;
        WriteText("System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
                  "LAB-PC");
    }
    void TearDown() override { AfxSetResourceHandle(nullptr); }

    // Installs the adapter as Windows holds it and starts it.
    void InstallAdapter(bool running = true) {
        win32::InstalledAdapter card;
        card.instance = "0001";
        card.description = kDescription;
        card.guid = "{6B7A1C00-0000-4000-8000-000000000001}";
        const win32::InstalledKeys keys =
            win32::InstallAdapter(machine.registry(), system.platform(), card);
        // The registry then describes a card that nothing runs, and `started` stays null.
        if (!running) return;
        ndis::AdapterConfig config = Config();
        // The names come from the registry entries just made, so the running adapter and the
        // installed one are the same device.
        config.registry_key = keys.parameters_key;
        config.device_name = keys.device_name;
        config.adapter_name = keys.adapter_name;
        started = host.CreateAdapter(config);
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_EQ(host.Initialize(started), NDIS_STATUS_SUCCESS);
    }

    // The requests sent since the last call, without the identity and mask reads.
    std::vector<SentRequest> TakeSent() {
        std::vector<SentRequest> sent;
        for (SentRequest& r : Driver().sent) {
            if (r.oid == OID_802_3_PERMANENT_ADDRESS ||
                r.oid == applet_codes::OID_AIR_GET_SERIAL_NUMBER ||
                r.oid == applet_codes::OID_AIR_GET_CHANNEL_MASK)
                continue;
            sent.push_back(std::move(r));
        }
        // The entries kept were moved from and the others are dropped, so the next call sees only
        // newer requests.
        Driver().sent.clear();
        return sent;
    }
    // Keeps order and repeats, so a test can compare a whole sequence.
    static std::vector<std::uint32_t> Codes(const std::vector<SentRequest>& sent) {
        std::vector<std::uint32_t> codes;
        for (const SentRequest& r : sent) codes.push_back(r.oid);
        return codes;
    }
    // The MIB item identifier of a MIB request.
    static std::uint32_t MibItem(const SentRequest& r) {
        // Lowest byte first: 01 01 05 04 gives 0x04050101, and fewer than four bytes give 0. The
        // top byte is widened before the shift because 0x80 and above would not fit a signed int.
        return r.bytes.size() < 4 ? 0
                                  : static_cast<std::uint32_t>(r.bytes[0] | (r.bytes[1] << 8) |
                                                               (r.bytes[2] << 16) |
                                                               (std::uint32_t{r.bytes[3]} << 24));
    }

    std::string Text(const std::string& key, const char* name) {
        std::string text = "<missing>";
        netcfg::ReadText(HKEY_LOCAL_MACHINE, key, name, text);
        return text;
    }
    DWORD Number(const std::string& key, const char* name) {
        // Stands for "no value" in the tests, so a stored 0xDEADBEEF could not be told from a
        // missing one.
        DWORD value = 0xDEADBEEF;
        netcfg::ReadNumber(HKEY_LOCAL_MACHINE, key, name, value);
        return value;
    }
    void WriteText(const std::string& key, const char* name, const std::string& text) {
        netcfg::WriteText(HKEY_LOCAL_MACHINE, key, name, text);
    }
    void WriteNumber(const std::string& key, const char* name, DWORD value) {
        netcfg::WriteNumber(HKEY_LOCAL_MACHINE, key, name, value);
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : desktop.MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    win32::System system{machine, win32::Platform::Win2000};
    // Runs on the machine's own scheduler, so waiting on the desktop moves the machine's clock
    // too.
    mfc::Desktop desktop{machine.scheduler()};
    netcfg::PanelAdapter adapter;
    ndis::Adapter* started = nullptr;
};
