#include "NetCfg/link_page.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>

#include "NetCfg/adapter_channel.h"
#include "NetCfg/link_levels.h"
#include "NetCfg/page_templates.h"
#include "NetCfg/radio_switch.h"
#include "platform/airtext/resource_ids.h"
#include "platform/kernel/le_bytes.h"
#include "platform/mfc/ddx.h"
#include "platform/mfc/desktop.h"

using namespace airtext;
using namespace netcfg;

namespace {

constexpr UINT kErrorBeep = MB_ICONERROR;
// Timer ticks after an action before the buttons come back.
constexpr int kBusyTicks = 3;
constexpr UINT kReconnectWaitMs = 2000;
// The preset of a level query: still there afterwards, the driver gave no value.
constexpr std::uint8_t kNoLevel = 99;
// The failure numbers shown with a refresh's error.
constexpr int kAdapterMissing = 9;
constexpr int kActionFailed = 10;

std::string FormatStatus(const char* format, UINT text, int failure) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, AfxLoadString(text).c_str(), failure,
                  static_cast<int>(GetLastError()));
    return buffer;
}

}  // namespace

UINT LevelLabel(unsigned value) {
    // By band, lowest first.
    constexpr UINT kLabels[] = {IDS_LEVEL_NONE, IDS_LEVEL_POOR, IDS_LEVEL_FAIR, IDS_LEVEL_GOOD,
                                IDS_LEVEL_EXCELLENT};
    // Capping first keeps the index inside the table: 10 falls in the Good band, index 3, and 200
    // counts as 15, Excellent. The labels must stay in LevelBand's order.
    const int level = static_cast<int>(std::min<unsigned>(value, kTopLevel));
    return kLabels[static_cast<std::size_t>(BandOf(level))];
}

UINT LinkStateString(std::uint32_t condition) {
    // The driver's condition number is the index, so the order matters: 1 is associated, 4 is out
    // of range, and 7 or more gives the unknown text.
    constexpr UINT kStrings[] = {IDS_STATE_STOPPED, IDS_STATE_ASSOCIATED,   IDS_STATE_DISCONNECTED,
                                 IDS_STATE_AD_HOC,  IDS_STATE_OUT_OF_RANGE, IDS_STATE_SEARCHING,
                                 IDS_STATE_STARTING};
    return condition < std::size(kStrings) ? kStrings[condition] : IDS_UNKNOWN;
}

unsigned RateShown(std::uint32_t mask) {
    // Masks 1 and 2 pass through unchanged, and so does a mask with several bits: 3 is shown as 3.
    if (mask == 8) return 11;
    if (mask == 4) return 5;
    return mask;
}

CLinkPage::CLinkPage(const PanelAdapter& adapter)
    : CNetPropertyPage(LinkPageTemplate()), adapter_(adapter) {}

void CLinkPage::DoDataExchange(CDataExchange* pDX) {
    CNetPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_QUALITY_BAR, qualityBarControl_);
    DDX_Control(pDX, IDC_SIGNAL_BAR, signalBarControl_);
    DDX_Text(pDX, IDC_STATE, stateText_);
    DDX_Text(pDX, IDC_CHANNEL, channel_);
    DDX_Text(pDX, IDC_SENT, sentFrames_);
    DDX_Text(pDX, IDC_RECEIVED, receivedFrames_);
    DDX_Text(pDX, IDC_RATE, rate_);
    DDX_Text(pDX, IDC_QUALITY_TEXT, qualityText_);
    DDX_Text(pDX, IDC_SIGNAL_TEXT, signalText_);
    if (pDX->m_bSaveAndValidate) {
        qualityBar_ = qualityBarControl_.GetPos();
        signalBar_ = signalBarControl_.GetPos();
    } else {
        qualityBarControl_.SetPos(qualityBar_);
        signalBarControl_.SetPos(signalBar_);
    }
}

BOOL CLinkPage::ActivatePage() {
    const BOOL result = CNetPropertyPage::ActivatePage();
    // The range must be set before UpdateData moves the bars, because a position is limited to the
    // range in force. A raw level from 0 to 15 then serves as the position.
    qualityBarControl_.SetRange32(0, kTopLevel);
    signalBarControl_.SetRange32(0, kTopLevel);
    channel_ = 1;
    UpdateData(FALSE);
    SetTimer(kPollTimer, kPollMs);
    timerRunning_ = true;
    return result;
}

BOOL CLinkPage::DeactivatePage() {
    UpdateData(TRUE);
    if (timerRunning_) {
        KillTimer(kPollTimer);
        timerRunning_ = false;
    }
    const BOOL result = CNetPropertyPage::DeactivatePage();
    errorShown_ = false;
    return result;
}

void CLinkPage::OnTimer(UINT_PTR id) {
    CNetPropertyPage::OnTimer(id);
    // An action sets the count to 3, so the radio button comes back on the third tick. Reconnect
    // is left to Query, which runs later in the same tick and enables it only if the radio is on.
    if (busyCountdown_ > 0 && --busyCountdown_ == 0) {
        if (CWnd* radio = GetDlgItem(IDC_RADIO_SWITCH)) radio->EnableWindow(TRUE);
    }
    // KillTimer does not remove a tick already queued, so one that arrives after DeactivatePage is
    // ignored here.
    if (timerRunning_) {
        Refresh();
        UpdateData(FALSE);
    }
}

void CLinkPage::SetRadioButtonText() {
    SetDlgItemText(IDC_RADIO_SWITCH, AfxLoadString(radioButtonState_ == 0 ? IDS_RADIO_OFF_BUTTON
                                                                          : IDS_RADIO_ON_BUTTON));
}

void CLinkPage::EnableButtons(bool enable) {
    for (int id : {IDC_RECONNECT, IDC_RADIO_SWITCH}) {
        if (CWnd* button = GetDlgItem(id)) button->EnableWindow(enable ? TRUE : FALSE);
    }
}

void CLinkPage::ShowLevel(std::uint8_t value, std::string& text, int& bar) const {
    // The driver caps its levels at 15; a larger answer shows as the top of the scale.
    const unsigned level = std::min<unsigned>(value, kTopLevel);
    char buffer[128];
    // Level 10 gives the Good label with 66%, since 10 * 100 / 15 is rounded down, and sets the
    // bar to 10.
    std::snprintf(buffer, sizeof buffer, "%s (%d%%)", AfxLoadString(LevelLabel(level)).c_str(),
                  LevelPercent(static_cast<int>(level)));
    text = buffer;
    bar = static_cast<int>(level);
}

int CLinkPage::Query(AdapterChannel& channel) {
    if (!channel.IsOpen()) {
        stateText_ = AfxLoadString(IDS_STATE_NO_ADAPTER);
        qualityText_ = signalText_ = AfxLoadString(IDS_UNKNOWN);
        qualityBar_ = signalBar_ = 0;
        return kAdapterMissing;
    }
    radioState_ =
        static_cast<int>(channel.Number(OID_AIR_GET_RADIO, static_cast<DWORD>(radioState_)));
    if (radioState_ != radioButtonState_) {
        radioButtonState_ = radioState_;
        SetRadioButtonText();
    }
    if (radioState_ == 0) {
        if (CWnd* reconnect = GetDlgItem(IDC_RECONNECT)) reconnect->EnableWindow(FALSE);
        qualityText_ = signalText_ = AfxLoadString(IDS_LEVEL_NOT_AVAILABLE);
        qualityBar_ = signalBar_ = 0;
        stateText_ = AfxLoadString(IDS_RADIO_OFF_STATE);
        return 0;
    }
    std::uint8_t mode = 1;
    if (!channel.Request(OID_AIR_GET_NETWORK_MODE, &mode, 1)) return 1;
    std::uint8_t bssid[6] = {};
    if (!channel.Request(OID_AIR_CURRENT_BSSID, bssid, sizeof bssid)) return 2;
    if (CWnd* reconnect = GetDlgItem(IDC_RECONNECT))
        reconnect->EnableWindow(busyCountdown_ == 0 ? TRUE : FALSE);
    bool answered = false;
    const std::uint32_t condition = channel.Number(OID_AIR_LINK_STATE, 4, &answered);
    if (!answered) return 3;

    qualityText_ = signalText_ = AfxLoadString(IDS_LEVEL_NONE);
    qualityBar_ = signalBar_ = 0;
    if (condition == 1 && mode != 1) {
        qualityText_ = signalText_ = AfxLoadString(IDS_LEVEL_NOT_AVAILABLE);
    } else if (condition == 1) {
        const struct {
            DWORD oid;
            std::string& text;
            int& bar;
            int failure;
        } levels[] = {{OID_AIR_LINK_QUALITY, qualityText_, qualityBar_, 4},
                      {OID_AIR_SIGNAL_LEVEL, signalText_, signalBar_, 5}};
        for (const auto& level : levels) {
            std::uint8_t value = kNoLevel;
            const bool read = channel.Request(level.oid, &value, 1);
            level.bar = 0;
            if (!read && value != kNoLevel) {
                level.text = AfxLoadString(IDS_UNKNOWN);
                return level.failure;
            }
            if (value == kNoLevel) {
                level.text = AfxLoadString(IDS_LEVEL_NOT_AVAILABLE);
            } else {
                ShowLevel(value, level.text, level.bar);
            }
        }
    }
    char text[160];
    if (condition == 1) {
        std::snprintf(text, sizeof text, "%s - %02X:%02X:%02X:%02X:%02X:%02X",
                      AfxLoadString(IDS_STATE_ASSOCIATED).c_str(), bssid[0], bssid[1], bssid[2],
                      bssid[3], bssid[4], bssid[5]);
        stateText_ = text;
    } else {
        stateText_ = AfxLoadString(LinkStateString(condition));
    }

    const std::uint32_t mask = channel.Number(OID_AIR_GET_RATE_MASK, 0, &answered);
    if (!answered) return 6;
    rate_ = RateShown(mask);
    MibItem<4> current(kMibCurrentChannel, 1);
    if (!channel.Request(OID_AIR_GET_MIB, current)) return 7;
    channel_ = current.data()[0];
    std::uint8_t tallies[core::kTalliesAnswerBytes] = {};
    if (!channel.Request(OID_AIR_GET_TALLIES, tallies, sizeof tallies)) return 8;
    const std::span<const std::uint8_t> words(tallies);
    const std::uint32_t sent = le::Get32(words, 12) + le::Get32(words, 16);
    const std::uint32_t received = le::Get32(words, 52) + le::Get32(words, 56);
    // A driver that restarted its counters shows nothing for one refresh.
    if (sent >= previousSent_) sentFrames_ = sent - previousSent_;
    if (received >= previousReceived_) receivedFrames_ = received - previousReceived_;
    previousSent_ = sent;
    previousReceived_ = received;
    return 0;
}

void CLinkPage::Refresh() {
    channel_ = sentFrames_ = receivedFrames_ = rate_ = 0;
    AdapterChannel channel(adapter_.filter);
    const int failure = Query(channel);
    if (failure == 0) {
        errorShown_ = false;
        return;
    }
    // Only the first failure replaces the state text; later ones leave it as Query left it, until
    // a success or a page change clears the flag.
    if (!errorShown_) {
        errorShown_ = true;
        stateText_ = FormatStatus(
            "%s\n\n Status=%d.%d",
            failure == kAdapterMissing ? IDS_ADAPTER_UNKNOWN : IDS_DRIVER_ERROR, failure);
    }
}

void CLinkPage::ShowActionFailure() {
    // The flag is shared with Refresh: a failure already shown there opens no box, and a box shown
    // here keeps the next failing refresh from writing its text.
    if (errorShown_) return;
    errorShown_ = true;
    AfxMessageBox(FormatStatus("%s   Status=%d.%d", IDS_DRIVER_ERROR, kActionFailed), MB_OK);
}

void CLinkPage::OnReconnect() {
    if (busyCountdown_ != 0) {
        MessageBeep(kErrorBeep);
        return;
    }
    auto channel = std::make_unique<AdapterChannel>(adapter_.filter);
    if (!channel->IsOpen()) {
        MessageBeep(kErrorBeep);
        return;
    }
    CWaitCursor wait;
    if (channel->Send(OID_AIR_RECONNECT, 0)) {
        busyCountdown_ = kBusyTicks;
        EnableButtons(false);
    } else {
        ShowActionFailure();
    }
    Sleep(kReconnectWaitMs);
    channel.reset();
    Refresh();
    UpdateData(FALSE);
}

void CLinkPage::OnRadioSwitch() {
    if (busyCountdown_ != 0) {
        MessageBeep(kErrorBeep);
        return;
    }
    radioButtonState_ = radioButtonState_ == 1 ? 0 : 1;
    SetRadioButtonText();
    // The adapter is looked up by the sheet's description filter, as every page does.
    AdapterChannel channel(adapter_.filter);
    if (!channel.IsOpen()) return;
    CWaitCursor wait;
    const bool sent = SwitchRadio(channel, radioButtonState_ != 0, adapterKey_);
    if (!sent) ShowActionFailure();
    radioState_ = radioButtonState_;
    if (sent) {
        busyCountdown_ = kBusyTicks;
        EnableButtons(false);
    }
}

void CLinkPage::OnOK() {
    // Nothing is saved here: the values are read from the controls and written straight back.
    UpdateData(TRUE);
    UpdateData(FALSE);
}

BEGIN_MESSAGE_MAP(CLinkPage, CNetPropertyPage)
ON_WM_TIMER()
ON_BN_CLICKED(IDC_RECONNECT, &CLinkPage::OnReconnect)
ON_BN_CLICKED(IDC_RADIO_SWITCH, &CLinkPage::OnRadioSwitch)
END_MESSAGE_MAP()
