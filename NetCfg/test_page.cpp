/*
 * Asks the driver for a scan, turns the binary network list into rows of text and shows them
 * sorted by signal. Scan fills rows_, ShowRows copies rows_ to the list control, and SortByColumn
 * reorders rows_ and redraws, so rows_ is the source and the control only its picture. Selection
 * runs the other way: the control's selection mark gives the network name, which OnJoin passes on
 * with type and channel. The row layout (name, signal, channel, address, privacy, mode) ties
 * together the column headings, Scan, SortByColumn and OnJoin, so a change to it touches all of
 * them.
 */
#include "NetCfg/test_page.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "NetCfg/adapter_channel.h"
#include "NetCfg/config_page.h"
#include "NetCfg/page_templates.h"
#include "platform/airtext/resource_ids.h"
#include "platform/kernel/le_bytes.h"
#include "platform/mfc/ddx.h"
#include "platform/mfc/desktop.h"

using namespace airtext;
using namespace netcfg;

namespace {

// The 802.11 network list: a 32-bit count, then entries of 104 bytes.
constexpr DWORD kListBytes = 3332;
// A full buffer holds 32 entries: 4 + 32 * 104 = 3332. The offsets below count from the start of
// an entry.
constexpr std::size_t kEntryBytes = 104;
constexpr std::size_t kSsidLengthAt = 12;
constexpr std::size_t kSsidAt = 16;
constexpr std::size_t kPrivacyAt = 48;
constexpr std::size_t kSignalAt = 52;
constexpr std::size_t kFrequencyAt = 72;
constexpr std::size_t kModeAt = 92;

// The position gives the channel: index 0 is channel 1. The last step is wider than the others, so
// the channel can't be computed by a plain division.
constexpr std::uint32_t kChannelFrequencies[] = {2412000, 2417000, 2422000, 2427000, 2432000,
                                                 2437000, 2442000, 2447000, 2452000, 2457000,
                                                 2462000, 2467000, 2472000, 2484000};

struct Column {
    const char* heading;
    int format;
    int width;
};
// Inserted at position 0 one after the other, from the last column to the first.
constexpr Column kColumnsLastFirst[] = {{"Mode", LVCFMT_LEFT, 45},     {"W", LVCFMT_LEFT, 20},
                                        {"BSSID", LVCFMT_CENTER, 100}, {"C", LVCFMT_CENTER, 25},
                                        {"LQ", LVCFMT_CENTER, 40},     {"SSID", LVCFMT_LEFT, 100}};

bool EqualsNoCase(const std::string& text, const char* word) {
    return EqualNoCase(text, word);
}

}  // namespace

// 2437000 is found at index 5 and gives channel 6.
unsigned ChannelOfFrequency(std::uint32_t kHz) {
    for (unsigned n = 0; n < std::size(kChannelFrequencies); ++n) {
        if (kChannelFrequencies[n] == kHz) return n + 1;
    }
    return 15;
}

CTestPage::CTestPage(const PanelAdapter& adapter)
    : CNetPropertyPage(TestPageTemplate()), adapter_(adapter) {}

BOOL CTestPage::OnInitDialog() {
    const BOOL result = CNetPropertyPage::OnInitDialog();
    // Each insertion at 0 pushes the earlier columns to the right, so SSID ends up as column 0, in
    // step with the order of a Row. The base call comes first because its data exchange attaches
    // list_.
    for (const Column& column : kColumnsLastFirst)
        list_.InsertColumn(0, column.heading, column.format, column.width);
    list_.SetExtendedStyle(list_.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    labels_[0] = AfxLoadString(IDS_LEVEL_EXCELLENT);
    // Rows and SortWeight both take their words from labels_, so a changed label still sorts
    // correctly.
    if (EqualsNoCase(labels_[0], "Excellent")) labels_[0] = "Great";
    labels_[1] = AfxLoadString(IDS_LEVEL_GOOD);
    labels_[2] = AfxLoadString(IDS_LEVEL_FAIR);
    labels_[3] = AfxLoadString(IDS_LEVEL_POOR);
    return result;
}

void CTestPage::DoDataExchange(CDataExchange* pDX) {
    CNetPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SURVEY_LIST, list_);
    // The selection is read only when saving; writing to the controls leaves both it and the list
    // alone.
    if (pDX->m_bSaveAndValidate) {
        const int row = list_.GetSelectionMark();
        selectedSsid_ = row >= 0 ? list_.GetItemText(row, 0) : std::string();
    }
}

// 33 and above gives the first label, 25 to 32 the second, 14 to 24 the third, and anything lower,
// negative values included, the last.
std::string CTestPage::SignalLabel(std::int32_t signal) const {
    if (signal >= 33) return labels_[0];
    if (signal >= 25) return labels_[1];
    if (signal >= 14) return labels_[2];
    return labels_[3];
}

int CTestPage::SortWeight(const std::string& label) const {
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        if (label == labels_[i]) return static_cast<int>(i);
    }
    // Texts that are no signal label, such as "N/A", sort after the four labels.
    return 10;
}

void CTestPage::AddRow(const Row& row) {
    rows_.push_back(row);
}

// Rebuilds the control from scratch, so any selection must be set again afterwards.
void CTestPage::ShowRows() {
    list_.DeleteAllItems();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int item = list_.InsertItem(static_cast<int>(i), rows_[i][0]);
        for (int column = 1; column < kColumns; ++column)
            list_.SetItemText(item, column, rows_[i][static_cast<std::size_t>(column)]);
    }
}

void CTestPage::SortByColumn(int column) {
    if (column < 0 || column >= kColumns) return;
    const auto at = static_cast<std::size_t>(column);
    // The sort is stable: rows with equal texts keep their order, so sorting by one column and
    // then another leaves the first as the tie-breaker.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
        if (column == 1) return SortWeight(a[at]) < SortWeight(b[at]);
        return a[at] < b[at];
    });
    ShowRows();
}

// A channel that can't be opened leaves the list empty. A refused scan gives an "N/A" row and a
// failed list request a "Fail" row; OnJoin knows both words and refuses them.
void CTestPage::Scan() {
    rows_.clear();
    list_.DeleteAllItems();
    AdapterChannel channel(adapter_.filter);
    if (!channel.IsOpen()) return;
    if (!channel.Request(OID_AIR_BSSID_LIST_SCAN, nullptr, 0)) {
        AddRow({"N/A", "N/A", "N/A", "N/A", "N/A", "N/A"});
    } else {
        // The scan request only starts the scan. The wait gives the driver time to collect
        // networks and blocks the calling thread for three seconds.
        Sleep(kScanWaitMs);
        std::vector<std::uint8_t> list(kListBytes, 0);
        if (!channel.Request(OID_802_11_BSSID_LIST, list.data(), kListBytes)) {
            AddRow({"Fail", "", "", "", "", ""});
        } else {
            const std::span<const std::uint8_t> bytes(list);
            // No more entries than the buffer holds, whatever count the driver gives.
            const std::size_t count =
                std::min<std::size_t>(le::Get32(bytes, 0), (kListBytes - 4) / kEntryBytes);
            for (std::size_t i = 0; i < count; ++i) {
                const auto entry = bytes.subspan(4 + i * kEntryBytes, kEntryBytes);
                // The name field is 32 bytes, from 16 up to the privacy field at 48, and its
                // length comes from the driver. The name is built by length, without relying on a
                // terminator.
                const std::size_t ssidLength =
                    std::min<std::size_t>(le::Get32(entry, kSsidLengthAt), 32);
                const std::uint8_t* bssid = entry.data() + 4;
                char address[32];
                std::snprintf(address, sizeof address, "%02X:%02X:%02X:%02X:%02X:%02X", bssid[0],
                              bssid[1], bssid[2], bssid[3], bssid[4], bssid[5]);
                AddRow(
                    {std::string(reinterpret_cast<const char*>(entry.data() + kSsidAt), ssidLength),
                     SignalLabel(static_cast<std::int32_t>(le::Get32(entry, kSignalAt))),
                     std::to_string(ChannelOfFrequency(le::Get32(entry, kFrequencyAt))), address,
                     le::Get32(entry, kPrivacyAt) != 0 ? "Y" : "N",
                     le::Get32(entry, kModeAt) == 1 ? "AP" : "STA"});
            }
        }
    }
    ShowRows();
    // Sorting redraws the list, so the first row can be selected only after it; it is then the
    // strongest signal.
    if (!rows_.empty()) {
        SortByColumn(1);
        list_.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
}

void CTestPage::OnScan() {
    // Both buttons stay disabled while Scan blocks, so neither a second scan nor a join can be
    // started from them meanwhile.
    CWnd* buttons[] = {GetDlgItem(IDC_SCAN), GetDlgItem(IDC_APPLY)};
    for (CWnd* button : buttons) {
        if (button) button->EnableWindow(FALSE);
    }
    Scan();
    for (CWnd* button : buttons) {
        if (button) button->EnableWindow(TRUE);
    }
}

void CTestPage::OnRowClick(NMHDR*, LRESULT* result) {
    *result = 0;
    const int row = list_.GetSelectionMark();
    const std::string ssid = row >= 0 ? list_.GetItemText(row, 0) : std::string();
    // A click on the network already chosen changes nothing, so it doesn't mark the page as
    // changed.
    if (ssid == selectedSsid_) return;
    UpdateData(TRUE);
    selectedSsid_ = ssid;
    UpdateData(FALSE);
    if (CWnd* join = GetDlgItem(IDC_APPLY)) join->EnableWindow(TRUE);
    ReportChanges(true);
}

void CTestPage::OnColumnClick(NMHDR* header, LRESULT* result) {
    *result = 0;
    SortByColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
}

void CTestPage::OnJoin() {
    UpdateData(TRUE);
    // A name that is not empty also means that a row is marked, because DoDataExchange clears the
    // name otherwise; the row lookups below rely on that.
    if (selectedSsid_.empty() || selectedSsid_ == "Fail" || selectedSsid_ == "N/A") return;
    const int row = list_.GetSelectionMark();
    const std::string mode = list_.GetItemText(row, 5);
    int typeChoice = 0;
    if (EqualsNoCase(mode, "AP")) {
        typeChoice = 1;
    } else if (!EqualsNoCase(mode, "STA")) {
        return;
    }
    // Text without a leading number converts to 0 and ends the join.
    const long channel = std::strtol(list_.GetItemText(row, 2).c_str(), nullptr, 10);
    if (channel < 1) return;
    if (configPage_ != nullptr) {
        // The network must be handed over before the apply request, which works on the
        // configuration page's values.
        configPage_->TakeNetwork(selectedSsid_, typeChoice, static_cast<unsigned>(channel));
        configPage_->RequestApply();
        if (CPropertySheet* sheet = GetSheet()) sheet->SetActivePage(configPage_);
    }
    UpdateData(FALSE);
}

BEGIN_MESSAGE_MAP(CTestPage, CNetPropertyPage)
ON_BN_CLICKED(IDC_SCAN, &CTestPage::OnScan)
ON_BN_CLICKED(IDC_APPLY, &CTestPage::OnJoin)
ON_NOTIFY(NM_CLICK, IDC_SURVEY_LIST, &CTestPage::OnRowClick)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_SURVEY_LIST, &CTestPage::OnColumnClick)
END_MESSAGE_MAP()
