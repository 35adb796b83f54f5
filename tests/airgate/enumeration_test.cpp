// Adapter enumeration on every platform class: the packed lists, counts and sizes, markers and
// match lists, the picks, and registry contents that are not what they should be.
#include <algorithm>
#include <cstring>

#include "tests/airgate/airgate_bench.h"

namespace {

// Puts adapters into the simulated registry, calls the enumeration and first-match functions, and
// compares the packed lists they return with lists written out by hand. A test chooses its
// platform class first, then installs, then enumerates, because Install writes the keys in the
// layout of the platform set at that moment. Names() turns a packed list into a vector of strings,
// keeps the closing empty string, and frees the list. Lists taken directly must go back through
// MacFreeNames, since the bench's TearDown expects no heap block to be left.
constexpr char kGuidA[] = "{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr char kGuidB[] = "{BBBBBBBB-0000-0000-0000-000000000002}";
const std::string kClass =
    "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
const std::string kNet = "System\\CurrentControlSet\\Services\\Class\\Net";
const std::string kServices = "System\\CurrentControlSet\\Services\\";

class EnumerationTest : public AirgateBench {
  protected:
    // A running PC Card, an installed card whose driver is not running, a running adapter of
    // another make (no marker) and a class subkey that is no adapter.
    void InstallThree() {
        Install(Card("0000", "Velor PC Card", kGuidA, "airpci1"), true);
        Install(Card("0001", "Velor PCI Card", kGuidB, "airpci2"), false);
        win32::InstalledAdapter other = Card("0002", "Other NIC", "{CC}", "other1");
        other.marker = "SomethingElse";
        // Its device opens, but its key carries no marker; on Win9x only this system's drivers
        // register with the bridge, so it is not running there.
        Install(other, system.platform() != win32::Platform::Win9x);
        machine.registry().Create("HKLM\\" + kClass + "\\Properties");
    }
    std::vector<std::string> Names(bool with_keys, bool inactive, int* count = nullptr) {
        int n = -1;
        int size = -1;
        char* list = with_keys ? MacGetNamesEx(&n, &size, inactive) : MacGetNames(&n, &size);
        std::vector<std::string> strings = Strings(list, size);
        MacFreeNames(list);
        if (count != nullptr) *count = n;
        return strings;
    }
    // A packed list's entries of `width` strings each, in name order: the registry promises no
    // order of its subkeys, so neither does a list read from them.
    static std::vector<std::vector<std::string>> Entries(const std::vector<std::string>& strings,
                                                         std::size_t width) {
        std::vector<std::vector<std::string>> entries;
        for (std::size_t i = 0; i + width <= strings.size(); i += width)
            entries.emplace_back(strings.begin() + i, strings.begin() + i + width);
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    static std::vector<std::vector<std::string>> Entries(
        std::initializer_list<std::vector<std::string>> entries) {
        std::vector<std::vector<std::string>> sorted(entries);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

// The expected vectors include the closing empty string. A wholly empty vector stands for a null
// list, which has no closing string either.
struct PlatformCase {
    win32::Platform platform;
    std::vector<std::string> pairs;    // MacGetNames
    std::vector<std::string> triples;  // MacGetNamesEx with inactive adapters
};

class EveryPlatform : public EnumerationTest, public ::testing::WithParamInterface<PlatformCase> {};

TEST_P(EveryPlatform, ListsItsAdaptersInThePackedForm) {
    const PlatformCase& c = GetParam();
    system.SetPlatform(c.platform);
    InstallThree();
    int count = -1;
    const auto pairs = Names(false, false, &count);
    EXPECT_EQ(Entries(pairs, 2), Entries(c.pairs, 2));
    EXPECT_EQ(pairs.size(), c.pairs.size());  // and the closing empty string
    EXPECT_EQ(count, static_cast<int>(c.pairs.size() / 2));
    const auto triples = Names(true, true, &count);
    EXPECT_EQ(Entries(triples, 3), Entries(c.triples, 3));
    EXPECT_EQ(triples.size(), c.triples.size());
    EXPECT_EQ(count, static_cast<int>(c.triples.size() / 3));
    // Nothing stays open behind the lists.
    EXPECT_EQ(system.OpenHandles(), 0u);
    EXPECT_EQ(system.OpenKeys(), 0u);
}

// The first two classes add the stopped card when inactive adapters are asked for, while Win9x
// still lists just the running one. Names differ too: the instance id with a "[0000] " prefix on
// the text for Win2000, the service name with plain text for Nt4, and the bridge name for Win9x.
// "Other NIC" is expected nowhere.
INSTANTIATE_TEST_SUITE_P(
    Airgate, EveryPlatform,
    ::testing::Values(
        PlatformCase{win32::Platform::Win2000,
                     {kGuidA, "[0000] Velor PC Card", ""},
                     {kGuidA, "[0000] Velor PC Card", kClass + "\\0000", kGuidB,
                      "[0001] Velor PCI Card", kClass + "\\0001", ""}},
        PlatformCase{win32::Platform::Nt4,
                     {"airpci1", "Velor PC Card", ""},
                     {"airpci1", "Velor PC Card", kServices + "airpci1\\Parameters", "airpci2",
                      "Velor PCI Card", kServices + "airpci2\\Parameters", ""}},
        // The bridge lists the running adapters, with the description they registered.
        PlatformCase{win32::Platform::Win9x,
                     {"AIRGATE$0000", testmini::kBridgeDescription, ""},
                     {"AIRGATE$0000", testmini::kBridgeDescription, kNet + "\\0000", ""}},
        PlatformCase{win32::Platform::Win32s, {}, {}}));

TEST_F(EnumerationTest, SizesCountAndTheEmptyCase) {
    int count = -1;
    int size = -1;
    EXPECT_EQ(MacGetNames(&count, &size), nullptr);  // no adapter: no closing empty string either
    EXPECT_EQ(count, 0);
    EXPECT_EQ(size, 0);
    // Both output pointers may be null, here even with no list to return.
    EXPECT_EQ(MacGetNamesEx(nullptr, nullptr, true), nullptr);
    Install(Card("0000", "Velor PC Card", kGuidA, "airpci1"), true);
    char* list = MacGetNames(&count, &size);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 1);
    // Each sizeof already counts a terminator, and the 1 is the closing empty string: 39 for the
    // id, 21 for the text and 1 make 61 bytes.
    EXPECT_EQ(size, static_cast<int>(sizeof kGuidA + sizeof "[0000] Velor PC Card" + 1));
    EXPECT_EQ(list[size - 1], '\0');
    // The last two bytes are the terminator of the text and, right after it, the closing empty
    // string.
    EXPECT_EQ(list[size - 2], '\0');
    MacFreeNames(list);
    // Freeing null has to be accepted, since an empty enumeration returns null and callers pass
    // that straight on.
    MacFreeNames(nullptr);
}

// Which of the two comes first is the registry's order, which no caller can know: each seed
// draws one, and either way the adapter is listed once.
TEST_F(EnumerationTest, AnInstanceIdListedTwiceAppearsOnce) {
    Install(Card("0000", "Velor PC Card", kGuidA, "airpci1"), true);
    Install(Card("0003", "Velor PC Card copy", kGuidA, "airpci1"), false);
    const std::vector<std::string> either[] = {
        {kGuidA, "[0000] Velor PC Card", kClass + "\\0000", ""},
        {kGuidA, "[0003] Velor PC Card copy", kClass + "\\0003", ""}};
    for (std::uint64_t seed : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(seed);
        system.SetEnumerationSeed(seed);
        const auto names = Names(true, true);
        EXPECT_TRUE(names == either[0] || names == either[1]) << names.size();
    }
}

TEST_F(EnumerationTest, OnNt4AServiceNamedTwiceInAnyLetterCaseAppearsOnce) {
    system.SetPlatform(win32::Platform::Nt4);
    Install(Card("0", "Velor PC Card", kGuidA, "airpci1"), false);
    Install(Card("1", "Velor PCI Card", kGuidB, "airpci2"), false);
    Install(Card("2", "Velor PCI Card again", kGuidB, "AIRPCI2"), false);
    const std::vector<std::string> first = {"airpci1", "Velor PC Card",
                                            kServices + "airpci1\\Parameters"};
    const std::vector<std::vector<std::string>> either[] = {
        Entries({first, {"airpci2", "Velor PCI Card", kServices + "airpci2\\Parameters"}}),
        Entries({first, {"AIRPCI2", "Velor PCI Card again", kServices + "AIRPCI2\\Parameters"}})};
    for (std::uint64_t seed : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(seed);
        system.SetEnumerationSeed(seed);
        const auto entries = Entries(Names(true, true), 3);
        EXPECT_TRUE(entries == either[0] || entries == either[1]) << entries.size();
    }
}

TEST_F(EnumerationTest, CallerMarkerAndMatchListsApplyToOneCallOnly) {
    win32::InstalledAdapter tagged = Card("0000", "Tagged", kGuidA, "");
    tagged.marker = "Custom";
    Install(tagged, true);
    win32::InstalledAdapter pointing = Card("0001", "Pointing", kGuidB, "");
    pointing.marker = "MacIoctl";
    pointing.marker_data = "Elsewhere";  // names a value the key does not hold
    Install(pointing, true);
    // Returns just the descriptions. Strings come in threes with the text second; for one adapter
    // there are four strings, so i = 0 takes strings[1] and i = 3 stops because 3 + 1 is not below
    // 4.
    const auto list = [&](const char* markers, const char* matches) {
        int count = 0;
        int size = 0;
        char* names = MacGetNamesUsingKeys(&count, &size, false, markers, matches);
        std::vector<std::string> out;
        const auto strings = Strings(names, size);
        for (std::size_t i = 0; i + 1 < strings.size(); i += 3) out.push_back(strings[i + 1]);
        MacFreeNames(names);
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(list(nullptr, nullptr), Texts{"[0001] Pointing"});  // the built-in markers
    // A marker list ends with an empty string: the written \0 closes the name and the literal's
    // own terminator closes the list.
    EXPECT_EQ(list("Custom\0", nullptr), Texts{"[0000] Tagged"});
    // No key has a marker called "Nothing", so the match list must find the adapter alone. Its
    // entries are separated by spaces or tabs, and the blanks at either end do not turn into
    // entries that match.
    EXPECT_EQ(list("Nothing\0", "  Custom\tOther "), Texts{"[0000] Tagged"});
    // The "MacIoctl" value's text matches an entry of the match list by itself.
    EXPECT_EQ(list("Nothing\0", "Elsewhere"), Texts{"[0001] Pointing"});
    // An entry over 128 characters, and a marker name over 255, match nothing.
    const std::string long_entry(129, 'C');
    EXPECT_EQ(list("Nothing\0", long_entry.c_str()), Texts{});
    std::string long_marker(256, 'M');
    // The length 9 is needed to carry the embedded zeros and to include the literal's terminator
    // as the list's end. "Custom" would find the first card by itself, yet the result is empty:
    // after an over-long name the rest of the list is not applied.
    long_marker += std::string("\0Custom\0", 9);
    EXPECT_EQ(list(long_marker.c_str(), nullptr), Texts{});
    // The process-wide lists are back to the built-in ones.
    EXPECT_EQ(list(nullptr, nullptr), Texts{"[0001] Pointing"});
}

TEST_F(EnumerationTest, FirstMatchPicksByDescriptionOrExactName) {
    InstallThree();
    Install(Card("0004", "Velor USB Stick", "{DD}", "airusb1"), true);
    char name[64] = "";
    // No filter: the first running adapter of ours in the registry's order, whichever it is.
    EXPECT_TRUE(MacFindFirstMatch(name, sizeof name));
    EXPECT_TRUE(std::string(name) == kGuidA || std::string(name) == "{DD}") << name;
    std::strcpy(name, "USB");
    EXPECT_TRUE(MacFindFirstMatch(name, sizeof name));
    EXPECT_STREQ(name, "{DD}");
    std::strcpy(name, "PCI Card");  // installed, not running
    EXPECT_FALSE(MacFindFirstMatch(name, sizeof name));
    EXPECT_STREQ(name, "PCI Card");
    char small[8] = "PC Card";
    EXPECT_FALSE(MacFindFirstMatch(small, sizeof small));  // the name does not fit: no match
    EXPECT_STREQ(small, "PC Card");

    char description[64] = "PCI Card";
    char key[128] = "unchanged";
    name[0] = '\0';
    EXPECT_FALSE(MacFindFirstMatchEx(name, sizeof name, description, sizeof description, key,
                                     sizeof key, false));
    EXPECT_STREQ(key, "unchanged");
    EXPECT_TRUE(MacFindFirstMatchEx(name, sizeof name, description, sizeof description, key,
                                    sizeof key, true));
    EXPECT_STREQ(name, kGuidB);
    EXPECT_STREQ(description, "[0001] Velor PCI Card");
    EXPECT_EQ(key, kClass + "\\0001");
    std::strcpy(name, "{EE}");
    EXPECT_FALSE(MacFindFirstMatchEx(name, sizeof name, description, sizeof description, key,
                                     sizeof key, true));
    EXPECT_STREQ(name, "{EE}");
    EXPECT_STREQ(description, "[0001] Velor PCI Card");
    std::strcpy(name, "{DD}");
    EXPECT_TRUE(MacFindFirstMatchEx(name, sizeof name, description, sizeof description, key,
                                    sizeof key, false));
    EXPECT_STREQ(description, "[0004] Velor USB Stick");

    // A missing buffer or an empty name buffer: no match, and no buffer is touched.
    std::strcpy(description, "kept");
    EXPECT_FALSE(MacFindFirstMatchEx(nullptr, sizeof name, description, sizeof description, key,
                                     sizeof key, true));
    EXPECT_FALSE(
        MacFindFirstMatchEx(name, 0, description, sizeof description, key, sizeof key, true));
    EXPECT_FALSE(
        MacFindFirstMatchEx(name, sizeof name, nullptr, sizeof description, key, sizeof key, true));
    EXPECT_FALSE(MacFindFirstMatchEx(name, sizeof name, description, sizeof description, nullptr,
                                     sizeof key, true));
    EXPECT_STREQ(description, "kept");
}

TEST_F(EnumerationTest, RegistryValuesThatAreNotWhatTheyShouldBeSkipTheAdapter) {
    Install(Card("0000", "Good", kGuidA, ""), true);
    vm::RegKey* good = machine.registry().Open("HKLM\\" + kClass + "\\0000");
    struct Case {
        const char* what;
        std::function<void(vm::RegKey&)> spoil;
        bool listed;
    };
    vm::RegValue unterminated;
    unterminated.type = vm::RegType::String;
    // Writes each letter as two bytes, low byte first, giving 10 bytes with no closing zero pair.
    for (char c : std::string("Velor"))
        unterminated.data.insert(unterminated.data.end(), {static_cast<std::uint8_t>(c), 0});
    const Case cases[] = {
        {"description as a number",
         [](vm::RegKey& k) { k.SetValue("DriverDesc", vm::RegValue::Dword(1)); }, false},
        {"description over 256 bytes",
         [](vm::RegKey& k) {
             k.SetValue("DriverDesc", vm::RegValue::StringUtf8(std::string(300, 'd')));
         },
         false},
        {"description without terminator",
         [&](vm::RegKey& k) { k.SetValue("DriverDesc", unterminated); }, true},
        {"no instance id", [](vm::RegKey& k) { k.DeleteValue("NetCfgInstanceId"); }, false},
        {"instance id as binary",
         [](vm::RegKey& k) {
             k.SetValue("NetCfgInstanceId", vm::RegValue::Binary({1, 2}));
         },
         false},
        {"marker over 256 bytes",
         [](vm::RegKey& k) {
             k.SetValue("AIRGATE", vm::RegValue::Binary(std::vector<std::uint8_t>(257, 1)));
         },
         false},
        {"marker of any type", [](vm::RegKey& k) { k.SetValue("AIRGATE", vm::RegValue::Dword(0)); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vm::RegKey* key = machine.registry().Create("HKLM\\" + kClass + "\\0007");
        // Each case starts as a full copy of the good adapter, so that the one value it spoils is
        // what decides.
        for (const std::string& name : good->ValueNames()) key->SetValue(name, *good->Value(name));
        // The copy needs an id of its own. With the good adapter's id it would be dropped as a
        // duplicate and the count would be 1 in every case.
        key->SetValue("NetCfgInstanceId", vm::RegValue::StringUtf8("{77}"));
        c.spoil(*key);
        int count = 0;
        MacFreeNames(MacGetNamesEx(&count, nullptr, true));
        // The good adapter is always counted, so 2 means the spoiled copy was listed and 1 means
        // it was skipped.
        EXPECT_EQ(count, c.listed ? 2 : 1);
        // Removes the copy so that no value a case has added carries over to the next.
        machine.registry().Open("HKLM\\" + kClass)->DeleteChild("0007");
    }
    // A subkey name over 16 characters is passed over.
    machine.registry().Create("HKLM\\" + kClass + "\\00000000000000000");
    // Three strings are one pair and the closing empty string: the good adapter alone.
    EXPECT_EQ(Names(false, false).size(), 3u);
}

TEST_F(EnumerationTest, RunningOutOfMemoryKeepsWhatWasBuilt) {
    Install(Card("0000", "First", kGuidA, ""), true);
    Install(Card("0001", "Second", kGuidB, ""), false);
    for (std::uint64_t fail_at = 0; fail_at < 8; ++fail_at) {
        SCOPED_TRACE(fail_at);
        std::uint64_t seen = 0;
        // Exactly one allocation fails in each run, the one numbered fail_at counting from 0;
        // those before and after it succeed. The counter is declared inside the loop so that it
        // restarts for each run.
        system.SetHeapFailure([&](std::size_t, std::uint64_t) { return seen++ == fail_at; });
        int count = -1;
        int size = -1;
        char* list = MacGetNamesEx(&count, &size, true);
        const auto strings = Strings(list, size);
        // Whole triples only, and the size covers exactly the strings handed out.
        EXPECT_GE(strings.size(), 3u * static_cast<unsigned>(count));
        int total = 0;
        for (const auto& s : strings) total += static_cast<int>(s.size()) + 1;
        EXPECT_EQ(total, size);
        MacFreeNames(list);
    }
    // The handler refers to variables of the loop that have ended by now, so it must be gone
    // before anything allocates again.
    system.SetHeapFailure(nullptr);
}

}  // namespace
