// The tray's icon and tooltip choice, row by row, and the tooltip's formatting.
#include "NetStat/link_icon.h"

#include <gtest/gtest.h>

#include "NetCfg/link_levels.h"
#include "platform/airtext/airtext.h"
#include "tests/fixtures/test_resources.h"

namespace {

using namespace airtext;
using netstat::ChooseLinkIcon;

TEST(LinkIcon, FirstRowThatHoldsChoosesThePairAndString) {
    struct Case {
        bool radio;
        DWORD encrypted, state;
        int quality;
        int normal, pressed;
        UINT tip;
    } cases[] = {
        {false, 0, 1, 15, 515, 519, 16441},  // radio off wins over everything
        {true, 0, 1, 15, 137, 136, 16452},   // connected, nothing protected received yet
        {true, 0, 0, 15, 512, 516, 16388},   // not connected: the quality rows
        {true, 1, 1, 12, 512, 516, 16388},  {true, 1, 1, 11, 512, 516, 16386},
        {true, 1, 1, 9, 512, 516, 16386},   {true, 1, 1, 8, 513, 517, 16387},
        {true, 1, 1, 5, 513, 517, 16387},   {true, 1, 1, 4, 514, 518, 16385},
        {true, 1, 1, 1, 514, 518, 16385},   {true, 1, 1, 0, 514, 518, 16384},
        {true, 1, 1, -1, 514, 518, 16384},
    };
    for (const Case& c : cases) {
        const netstat::LinkIcon icon = ChooseLinkIcon(c.radio, c.encrypted, c.state, c.quality);
        EXPECT_EQ(icon.normal, c.normal) << c.quality;
        EXPECT_EQ(icon.pressed, c.pressed) << c.quality;
        EXPECT_EQ(icon.tip, c.tip) << c.quality;
    }
}

TEST(LinkIcon, PercentagesAndTooltips) {
    const int expected[16] = {0, 6, 13, 20, 26, 33, 40, 46, 53, 60, 66, 73, 80, 86, 93, 100};
    for (int q = 0; q <= 15; ++q) EXPECT_EQ(netcfg::LevelPercent(q), expected[q]) << q;

    AfxSetResourceHandle(&airtext::Module());
    EXPECT_EQ(netstat::TooltipText(IDS_TIP_EXCELLENT, 12), "Wireless: excellent link (80%)");
    EXPECT_EQ(netstat::TooltipText(IDS_TIP_FAIR, 8), "Wireless: fair link (53%)");
    // Unknown quality: the string as it stands.
    EXPECT_EQ(netstat::TooltipText(IDS_TIP_NONE, -1), "Wireless: no link (%d%%)");
    EXPECT_EQ(netstat::TooltipText(7, 3), "Tessavo Wireless Status");
    AfxSetResourceHandle(nullptr);
    EXPECT_EQ(netstat::TooltipText(IDS_TIP_EXCELLENT, 12), "Tessavo Wireless Status");

    // Strings of other lengths: one character is a tooltip, the notification area's 63 are the
    // most, and the number counts towards them.
    mfc_test::TestResources resources;
    resources.AddString(1, "W");
    resources.AddString(2, std::string(60, 'x') + " %d%%");
    resources.AddString(3, "");
    AfxSetResourceHandle(&resources);
    EXPECT_EQ(netstat::TooltipText(1, 15), "W");
    EXPECT_EQ(netstat::TooltipText(2, 15), std::string(60, 'x') + " 10");
    EXPECT_EQ(netstat::TooltipText(2, 3), std::string(60, 'x') + " 20");
    EXPECT_EQ(netstat::TooltipText(3, 3), "Tessavo Wireless Status");
    AfxSetResourceHandle(nullptr);
}

TEST(LinkIcon, OnlyTheNumberIsFormatted) {
    EXPECT_EQ(netstat::FormatNumber("%d%% and %d", 7), "7% and %d");
    // Anything else stays as text: a resource string cannot read beyond the number it is given.
    EXPECT_EQ(netstat::FormatNumber("%s %n %x %", 3), "%s %n %x %");
    EXPECT_EQ(netstat::FormatNumber("none", 3), "none");
    // At the very end.
    EXPECT_EQ(netstat::FormatNumber("at %d", 46), "at 46");
    EXPECT_EQ(netstat::FormatNumber("100%%", 1), "100%");
}

}  // namespace
