// The lab's USB adapter: in the default scenario it receives the station image, joins
// "velor-lab" and reports media connect, and its frames are on the air; a scenario unplugs it in
// the middle of its pings and plugs it in again, and it comes back and pings once more.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/run_lab.h"
#include "tests/fixtures/tshark.h"

namespace {

void ExpectInOrder(const std::string& timeline, const std::vector<std::string>& steps) {
    std::size_t at = 0;
    for (const std::string& step : steps) {
        const std::size_t found = timeline.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << step << "\n"
                                            << timeline;
        at = found + 1;
    }
}

TEST(LabUsb, TheUsbAdapterGetsTheStationImageJoinsVelorLabAndReportsMediaConnect) {
    const std::string timeline = RunLab(2);
    ExpectInOrder(
        timeline,
        {"airusb       miniport registered, NDIS 5.1", "airusb#1 card station firmware",
         "airusb#1 card port enabled, infrastructure, looking for \"velor-lab\"",
         "airusb#1     Initialize -> NDIS_STATUS_SUCCESS",
         "ap velor-lab 02:56:4c:00:00:03 authenticated (open)",
         "ap velor-lab 02:56:4c:00:00:03 associated", "airusb#1 card link status connected",
         "airusb#1     NDIS_STATUS_MEDIA_CONNECT"});
    EXPECT_EQ(timeline.find("NDIS_ERROR_CODE"), std::string::npos) << timeline;
}

TEST(LabUsb, TheCaptureHoldsTheUsbAdaptersAuthenticationAndAssociation) {
    if (!tshark::Available()) GTEST_SKIP() << "tshark not installed";
    const std::string path = ::testing::TempDir() + "default_usb_join.pcap";
    RunLab(1.5, "", path);
    const std::string frames = tshark::Read(
        path, " -Y 'wlan.sa == 02:56:4c:00:00:03' -T fields -e wlan.fc.type_subtype -e wlan.ssid");
    EXPECT_NE(frames.find("0x000b"), std::string::npos) << frames;    // authentication
    EXPECT_NE(frames.find("0x0000\t"), std::string::npos) << frames;  // association request
}

TEST(LabUsb, UnpluggedMidPingAndPluggedInAgainItStartsAnewAndPings) {
    const std::string timeline =
        RunLab(-1, std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/usb-replug.toml");
    ExpectInOrder(
        timeline,
        {"airusb#1     NDIS_STATUS_MEDIA_CONNECT", "airusb#1     ping 10.77.0.1: echo reply 1",
         "    4.000000  airusb#1 card unplugged",
         "airusb#1     PnP event NdisDevicePnPEventSurpriseRemoved", "airusb#1     halted",
         "airusb#1     ping 10.77.0.1: echo request 3 not sent (NDIS_STATUS_ADAPTER_NOT_READY)",
         "airusb#1     ping 10.77.0.1: no reply to 3", "    6.000000  airusb#1 card plugged in",
         "airusb#1 card station firmware", "airusb#1     Initialize -> NDIS_STATUS_SUCCESS",
         "airusb#1     NDIS_STATUS_MEDIA_CONNECT", "airusb#1     ping 10.77.0.1: echo reply 1",
         "airusb#1     ping 10.77.0.1: echo reply 2"});
}

}  // namespace
