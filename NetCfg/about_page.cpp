#include "NetCfg/about_page.h"

#include <cstdio>
#include <cstring>

#include "NetCfg/adapter_channel.h"
#include "NetCfg/page_templates.h"
#include "platform/airtext/resource_ids.h"
#include "platform/kernel/le_bytes.h"
#include "platform/mfc/ddx.h"

using namespace airtext;
using namespace netcfg;

namespace {
// Version buffers start as all FF bytes, so a reply that leaves them untouched counts as no
// version.
constexpr std::uint32_t kNoVersion = 0xFFFFFFFF;
constexpr std::size_t kDateBytes = 80;
}  // namespace

// Bits 24-31 are ignored: 0x00080002 gives "8.00.02".
std::string DriverVersionText(std::uint32_t version) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d.%02d", static_cast<int>((version >> 16) & 0xFF),
                  static_cast<int>((version >> 8) & 0xFF), static_cast<int>(version & 0xFF));
    return text;
}

std::string FirmwareVersionText(std::uint32_t version) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d.%02d.%02d", static_cast<int>((version >> 16) & 0xFF),
                  static_cast<int>((version >> 8) & 0xFF), static_cast<int>(version & 0xFF),
                  static_cast<int>(version >> 24));
    return text;
}

// The page keeps a reference, so the adapter must outlive it.
CAboutPage::CAboutPage(const PanelAdapter& adapter)
    : CNetPropertyPage(AboutPageTemplate()), adapter_(adapter) {}

BOOL CAboutPage::OnInitDialog() {
    SetDlgItemText(IDC_APPLET_DATE, kAppletDate);
    SetDlgItemText(IDC_APPLET_VERSION, kAppletVersion);
    SetDlgItemText(IDC_PRODUCT, "Tessavo");
    SetDlgItemText(IDC_NOTICE, kNoticeLine);
    SetDlgItemText(IDC_MAKER, kMakerLine);
    return CNetPropertyPage::OnInitDialog();
}

void CAboutPage::DoDataExchange(CDataExchange* pDX) {
    CNetPropertyPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_DRIVER_VERSION, driverVersion_);
    DDX_Text(pDX, IDC_DRIVER_DATE, driverDate_);
    DDX_Text(pDX, IDC_FIRMWARE_VERSION, firmwareVersion_);
    DDX_Text(pDX, IDC_STATION_ADDRESS, stationAddress_);
}

void CAboutPage::ReadDriver() {
    driverVersion_ = driverDate_ = firmwareVersion_ = stationAddress_ = AfxLoadString(IDS_UNKNOWN);
    AdapterChannel channel(adapter_.filter);
    if (!channel.IsOpen()) return;
    bool answered = false;
    const DWORD version = channel.Number(OID_GEN_VENDOR_DRIVER_VERSION, kNoVersion, &answered);
    if (answered && version != kNoVersion) driverVersion_ = DriverVersionText(version);
    char date[kDateBytes] = {};
    std::snprintf(date, sizeof date, "%s", driverDate_.c_str());
    // The text ends at the first zero byte, or at the buffer's end.
    if (channel.Request(OID_AIR_GET_BUILD_DATE, date, sizeof date))
        driverDate_.assign(date, strnlen(date, sizeof date));
    const DWORD firmware = channel.Number(OID_AIR_FIRMWARE_VERSION, kNoVersion, &answered);
    if (answered && firmware != kNoVersion) firmwareVersion_ = FirmwareVersionText(firmware);
    std::uint8_t address[6] = {};
    if (channel.Request(OID_802_3_CURRENT_ADDRESS, address, sizeof address)) {
        char text[32];
        std::snprintf(text, sizeof text, "%02X.%02X.%02X.%02X.%02X.%02X", address[0], address[1],
                      address[2], address[3], address[4], address[5]);
        stationAddress_ = text;
    }
}

// The driver is read again on each activation, before UpdateData copies the strings to the
// controls.
BOOL CAboutPage::ActivatePage() {
    ReadDriver();
    const BOOL result = CNetPropertyPage::ActivatePage();
    UpdateData(FALSE);
    return result;
}
