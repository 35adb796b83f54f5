// The profile store's rules: capacity, the list on saving, profile paths and the key text.
#include "NetCfg/profile_store.h"

#include <gtest/gtest.h>

namespace {

using namespace netcfg;

TEST(ProfileStore, CapacityFromMaxProfiles) {
    const std::pair<std::optional<std::uint32_t>, unsigned> cases[] = {
        {std::nullopt, 10}, {0u, 10},  {5u, 10},  {10u, 10},  {11u, 11},
        {20u, 20},          {32u, 32}, {33u, 32}, {100u, 32}, {0xFFFFFFFFu, 32},  // -1
    };
    for (const auto& [stored, capacity] : cases) {
        EXPECT_EQ(ProfileCapacity(stored), capacity) << (stored ? *stored : 0);
    }
}

TEST(ProfileStore, PathsKeepTheDoubledSeparatorAndTheNameAsTyped) {
    EXPECT_EQ(std::string(kProfilesRoot), "Software\\\\Tessavo\\Profiles");
    EXPECT_EQ(ProfileKeyPath("Home Net"), "Software\\\\Tessavo\\Profiles\\Home Net");
    EXPECT_EQ(ProfileSlotName(0), "0");
    EXPECT_EQ(ProfileSlotName(31), "31");
    // A profile's key names a profile; the root, also as the path of an empty name, does not.
    const std::pair<std::string, bool> keys[] = {
        {ProfileKeyPath("Home"), true},
        {"software\\\\tessavo\\profiles\\Home", true},
        {ProfileKeyPath(""), false},
        {kProfilesRoot, false},
        {"Software\\\\Tessavo\\ProfilesHome", false},
        {"Software\\\\Other\\Home", false},
    };
    for (const auto& [path, named] : keys) EXPECT_EQ(IsProfileKeyPath(path), named) << path;
}

TEST(ProfileStore, SavingPutsTheProfileFirstOnceAndDropsTheOldestWhenFull) {
    std::vector<std::string> list = {"Office", "HOME", "Lab"};
    RememberProfile(list, "home", 10);
    EXPECT_EQ(list, (std::vector<std::string>{"home", "Office", "Lab"}));

    std::vector<std::string> full;
    for (int i = 10; i >= 1; --i) full.push_back("p" + std::to_string(i));
    RememberProfile(full, "p11", 10);
    ASSERT_EQ(full.size(), 10u);
    EXPECT_EQ(full.front(), "p11");
    EXPECT_EQ(full.back(), "p2");  // p1, the oldest, left the list
    // Saving a profile already in a full list only moves it.
    RememberProfile(full, "P5", 10);
    EXPECT_EQ(full.size(), 10u);
    EXPECT_EQ(full.front(), "P5");
    EXPECT_EQ(full.back(), "p2");

    std::vector<std::string> empty;
    RememberProfile(empty, "Default", 10);
    EXPECT_EQ(empty, (std::vector<std::string>{"Default"}));
}

TEST(ProfileStore, KeyTextSlotsAndSplitting) {
    // Keys 1 and 3 set, 2 and 4 empty: the empty slots read back as '0's.
    const std::array<std::string, 4> keys = {"0102030405", "", "A1B2C3D4E5", ""};
    const std::string text = BuildKeyText(keys, 5);
    EXPECT_EQ(text,
              "0102030405"
              "0000000000"
              "A1B2C3D4E5"
              "0000000000");
    const auto back = SplitKeyText(text, 5);
    EXPECT_EQ(back[0], "0102030405");
    EXPECT_EQ(back[1], "0000000000");
    EXPECT_EQ(back[2], "A1B2C3D4E5");
    // A text shorter than 8L fills only the slots it reaches.
    const auto partial = SplitKeyText("00112233445566778899AABBCCDDEEFF001122", 5);
    EXPECT_EQ(partial[0], "0011223344");
    EXPECT_EQ(partial[2], "AABBCCDDEE");
    EXPECT_EQ(partial[3], "");
    EXPECT_EQ(BuildKeyText({}, 13), std::string(104, '0'));
    // A text longer than 8L gives four keys; the rest is not read.
    EXPECT_EQ(SplitKeyText(std::string(60, '1'), 5)[3], std::string(10, '1'));
    EXPECT_EQ(SplitKeyText(std::string(104, 'F'), 13)[3], std::string(26, 'F'));
}

TEST(ProfileStore, HexConversionBothWays) {
    EXPECT_EQ(HexPairsToBytes("0aFF10"), (std::vector<std::uint8_t>{0x0A, 0xFF, 0x10}));
    EXPECT_EQ(HexPairsToBytes(std::string_view("12\0"
                                               "34",
                                               5)),
              (std::vector<std::uint8_t>{0x12}));
    EXPECT_EQ(HexPairsToBytes("123"), (std::vector<std::uint8_t>{0x12}));
    EXPECT_EQ(HexPairsToBytes("ff9g"), (std::vector<std::uint8_t>{0xFF, 0x90}));
    const std::uint8_t bytes[] = {0x00, 0x9F, 0xA0};
    EXPECT_EQ(BytesToUpperHex(bytes, 3), "009FA0");
    EXPECT_EQ(BytesToUpperHex(bytes, 0), "");
}

}  // namespace
