// The descriptor-table reader on tables of its own: conversions, clamping, widths, and every way a
// read can fail, against the framework host and its registry.
#include "core/parameters/parameter_reader.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/parameters/parameter_fixture.h"

namespace {

using core::CountedString;
using core::ParameterDescriptor;
using ndis::RecordKind;

struct Record {
    CountedString narrow;
    CountedString wide;
    ULONG u32;
    ULONG u32_explicit;
    USHORT u16;
    UCHAR u8;
};

constexpr ULONG At(std::size_t offset) {
    return static_cast<ULONG>(offset);
}

ParameterDescriptor IntegerRow(NDIS_STRING keyword, UCHAR width, ULONG field, ULONG def, ULONG lo,
                               ULONG hi, UCHAR type = core::kParameterDecimal, UCHAR required = 0) {
    return {keyword, required, type, 0, width, field, def, nullptr, lo, hi};
}
ParameterDescriptor StringRow(NDIS_STRING keyword, bool wide, ULONG field,
                              const NDIS_STRING* def = nullptr) {
    return {keyword, 0, core::kParameterString, static_cast<UCHAR>(wide), 0, field, 0, def, 0, 0};
}

class ParameterReaderTest : public ParameterTest {
  protected:
    NDIS_STATUS Read(const ParameterDescriptor* table) {
        return core::ReadParameterTable(handle(), handle(), table,
                                        reinterpret_cast<UCHAR*>(&record), sizeof record);
    }
    void Free(const ParameterDescriptor* table) {
        core::FreeParameterStrings(table, reinterpret_cast<UCHAR*>(&record), sizeof record);
    }
    std::vector<ULONG> OnlyLogEntry(NDIS_ERROR_CODE code) {
        const auto log = host.RecordsOf(RecordKind::ErrorLog);
        EXPECT_EQ(log.size(), 1u);
        if (log.size() != 1) return {};
        EXPECT_EQ(log[0].status, code);
        return log[0].values;
    }
    Record record{};
};

// ---- strings
// -------------------------------------------------------------------------------------

struct StringCase {
    const char* name;
    bool eight_bit_framework;  // the framework hands out 8-bit text, as on the Win9x family
    vm::RegValue value;
    std::string narrow;  // all Length characters
    USHORT narrow_capacity;
    std::u16string wide;
    USHORT wide_capacity;
};

TEST_F(ParameterReaderTest, StringsConvertFromEitherSourceFormIntoNarrowAndWideRows) {
    using std::string_literals::operator""s;
    const StringCase cases[] = {
        {"utf16", false, vm::RegValue::String(u"lab"), "lab", 7, u"lab", 14},
        {"8-bit", true, vm::RegValue::String(u"lab"), "lab", 4, u"lab", 8},
        {"8-bit one character", true, vm::RegValue::String(u"A"), "A", 2, u"A", 4},
        {"utf16 one character", false, vm::RegValue::String(u"A"), "A", 3, u"A", 6},
        {"utf16 empty", false, vm::RegValue::String(u""), "\0"s, 1, std::u16string(1, u'\0'), 2},
        {"8-bit empty", true, vm::RegValue::String(u""), "\0"s, 1, std::u16string(1, u'\0'), 2},
        {"utf16 latin-1", false, vm::RegValue::String(u"n\u00E9"), "n\xE9", 5, u"n\u00E9", 10},
        {"8-bit latin-1", true, vm::RegValue::String(u"n\u00E9"), "n\xE9", 3, u"n\u00E9", 6},
        // A first character above 0xFF has a non-zero second byte: read as 8-bit text, byte by
        // byte.
        {"utf16 wide first character", false, vm::RegValue::String(u"\u0141b"),
         "A\x01"
         "b\0"s,
         5, std::u16string(u"A\u0001b\0", 4), 10},
        {"multi-string", false, vm::RegValue::MultiString({u"ab", u"c"}), "ab\0c\0"s, 11,
         std::u16string(u"ab\0c\0", 5), 22},
        // No usable value: the empty default, one zero character.
        {"number for a string", false, vm::RegValue::Dword(7), "\0"s, 3, std::u16string(1, u'\0'),
         6},
        {"binary for a string", false, vm::RegValue::Binary({1, 2}), "\0"s, 3,
         std::u16string(1, u'\0'), 6},
    };
    NDIS_STRING keyword = NDIS_STRING_CONST("Text");
    const ParameterDescriptor table[] = {StringRow(keyword, false, At(offsetof(Record, narrow))),
                                         StringRow(keyword, true, At(offsetof(Record, wide))),
                                         {}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adapter->config.ansi_configuration_strings = c.eight_bit_framework;
        key->SetValue("Text", c.value);
        ASSERT_EQ(Read(table), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(Narrow(record.narrow), c.narrow);
        EXPECT_EQ(record.narrow.MaximumLength, c.narrow_capacity);
        EXPECT_EQ(Wide(record.wide), c.wide);
        EXPECT_EQ(record.wide.Length, c.wide.size() * 2);
        EXPECT_EQ(record.wide.MaximumLength, c.wide_capacity);
        // Terminated whenever the buffer has room for it.
        const auto* narrow = static_cast<const UCHAR*>(record.narrow.Buffer);
        if (record.narrow.Length < record.narrow.MaximumLength) {
            EXPECT_EQ(narrow[record.narrow.Length], 0);
        }
        const auto* wide = static_cast<const UCHAR*>(record.wide.Buffer);
        if (record.wide.Length + 2u <= record.wide.MaximumLength) {
            EXPECT_EQ(wide[record.wide.Length] | wide[record.wide.Length + 1], 0);
        }
        Free(table);
        EXPECT_EQ(record.narrow.Buffer, nullptr);
        EXPECT_EQ(host.OutstandingAllocations(), 0u);
    }
    EXPECT_EQ(host.CountOf(RecordKind::ErrorLog), 0u);
}

TEST_F(ParameterReaderTest, MissingStringsTakeTheRowDefaultOrOneZeroCharacter) {
    const NDIS_STRING fallback = NDIS_STRING_CONST("metafile.hex");
    const ParameterDescriptor table[] = {
        StringRow(NDIS_STRING_CONST("Missing"), false, At(offsetof(Record, narrow)), &fallback),
        StringRow(NDIS_STRING_CONST("Missing"), true, At(offsetof(Record, wide))),
        {}};
    ASSERT_EQ(Read(table), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Narrow(record.narrow), "metafile.hex");
    EXPECT_EQ(Wide(record.wide), std::u16string(1, u'\0'));
    Free(table);
    Free(table);  // a second free finds nothing left
    EXPECT_EQ(host.OutstandingAllocations(), 0u);
}

// Strings as long as a counted string can describe fill their buffer and never overrun it (the
// sanitizer watches the exact-size allocations).
TEST_F(ParameterReaderTest, LongestStringsStayInsideTheirBuffers) {
    struct LongCase {
        const char* name;
        bool eight_bit_framework;
        std::size_t characters;
        USHORT narrow_length, narrow_capacity, wide_length, wide_capacity;
    };
    const LongCase cases[] = {
        {"utf16 32767", false, 32767, 32767, 65535, 65534, 65534},
        {"8-bit 65535", true, 65535, 65535, 65535, 65534, 65534},
        {"8-bit 40000", true, 40000, 40000, 40001, 65534, 65534},
    };
    NDIS_STRING keyword = NDIS_STRING_CONST("Long");
    const ParameterDescriptor table[] = {StringRow(keyword, false, At(offsetof(Record, narrow))),
                                         StringRow(keyword, true, At(offsetof(Record, wide))),
                                         {}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adapter->config.ansi_configuration_strings = c.eight_bit_framework;
        key->SetValue("Long", vm::RegValue::String(std::u16string(c.characters, u'x')));
        ASSERT_EQ(Read(table), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(record.narrow.Length, c.narrow_length);
        EXPECT_EQ(record.narrow.MaximumLength, c.narrow_capacity);
        EXPECT_EQ(record.wide.Length, c.wide_length);
        EXPECT_EQ(record.wide.MaximumLength, c.wide_capacity);
        EXPECT_EQ(Narrow(record.narrow), std::string(c.narrow_length, 'x'));
        EXPECT_EQ(Wide(record.wide), std::u16string(c.wide_length / 2, u'x'));
        Free(table);
    }
    EXPECT_EQ(host.OutstandingAllocations(), 0u);
}

// ---- integers
// ------------------------------------------------------------------------------------

TEST_F(ParameterReaderTest, IntegersAreClampedUnsignedAndStoredAtTheirWidth) {
    struct IntegerCase {
        const char* name;
        UCHAR width;
        ULONG field;
        ULONG lo, hi, def;
        std::optional<vm::RegValue> value;
        ULONG expected;
    };
    const ULONG u32 = At(offsetof(Record, u32));
    const ULONG u16 = At(offsetof(Record, u16));
    const ULONG u8 = At(offsetof(Record, u8));
    const IntegerCase cases[] = {
        {"in range", core::kWidth32, u32, 3, 15, 7, vm::RegValue::Dword(9), 9},
        {"below", core::kWidth32, u32, 3, 15, 7, vm::RegValue::Dword(1), 3},
        {"above, compared unsigned", core::kWidth32, u32, 3, 15, 7, vm::RegValue::Dword(0xFFFFFFFF),
         15},
        {"decimal text", core::kWidth32, u32, 3, 15, 7, vm::RegValue::String(u"12"), 12},
        {"missing takes the default", core::kWidth32, u32, 3, 15, 7, std::nullopt, 7},
        {"default is clamped too", core::kWidth32, u32, 3, 15, 100, std::nullopt, 15},
        {"binary is unreadable", core::kWidth32, u32, 3, 15, 7, vm::RegValue::Binary({9, 0, 0, 0}),
         7},
        {"no range", core::kWidth32, u32, 0, 0, 7, vm::RegValue::Dword(0xFFFFFFFF), 0xFFFFFFFF},
        {"explicit 32-bit width", core::kWidth32Explicit, At(offsetof(Record, u32_explicit)), 0, 0,
         0, vm::RegValue::Dword(0x89ABCDEF), 0x89ABCDEF},
        {"16-bit truncates", core::kWidth16, u16, 0, 0, 0, vm::RegValue::Dword(0x12345), 0x2345},
        {"16-bit clamps before truncating", core::kWidth16, u16, 0, 65535, 0,
         vm::RegValue::Dword(70000), 65535},
        {"8-bit truncates", core::kWidth8, u8, 0, 0, 0, vm::RegValue::Dword(0x1FE), 0xFE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record = Record{};
        record.u32 = record.u32_explicit = 0xAAAAAAAA;
        record.u16 = 0xAAAA;
        record.u8 = 0xAA;
        key->DeleteValue("Number");
        if (c.value) key->SetValue("Number", *c.value);
        const ParameterDescriptor table[] = {
            IntegerRow(NDIS_STRING_CONST("Number"), c.width, c.field, c.def, c.lo, c.hi), {}};
        ASSERT_EQ(Read(table), NDIS_STATUS_SUCCESS);
        const ULONG stored = c.field == u16   ? record.u16
                             : c.field == u8  ? record.u8
                             : c.field == u32 ? record.u32
                                              : record.u32_explicit;
        EXPECT_EQ(stored, c.expected);
        // Neighbouring fields are untouched.
        if (c.field != u16) {
            EXPECT_EQ(record.u16, 0xAAAA);
        }
        if (c.field != u8) {
            EXPECT_EQ(record.u8, 0xAA);
        }
    }
}

TEST_F(ParameterReaderTest, HexadecimalRowsReadHexText) {
    key->SetValue("IoBaseAddress", vm::RegValue::String(u"3e0"));
    const ParameterDescriptor table[] = {
        IntegerRow(NDIS_STRING_CONST("IoBaseAddress"), core::kWidth32, At(offsetof(Record, u32)),
                   0x300, 0x200, 0xFFFFFF80, core::kParameterHex, 1),
        {}};
    ASSERT_EQ(Read(table), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(record.u32, 0x3E0u);
}

TEST_F(ParameterReaderTest, AnEmptyTableOpensClosesAndSucceeds) {
    const ParameterDescriptor table[] = {{}};
    EXPECT_EQ(Read(table), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(host.CountOf(RecordKind::ErrorLog), 0u);
}

// ---- failures
// ------------------------------------------------------------------------------------

TEST_F(ParameterReaderTest, OpenFailureIsLoggedWithTheOpenStatus) {
    adapter->config.fail_open_configuration = true;
    const ParameterDescriptor table[] = {
        IntegerRow(NDIS_STRING_CONST("BusType"), core::kWidth8, At(offsetof(Record, u8)), 8, 1, 8),
        {}};
    EXPECT_EQ(Read(table), NDIS_STATUS_FAILURE);
    EXPECT_EQ(OnlyLogEntry(NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION),
              (std::vector<ULONG>{NDIS_STATUS_FAILURE, 0x4D524150, 416}));
}

TEST_F(ParameterReaderTest, MissingRequiredKeywordIsLoggedWithItsRowAndFreesEarlierStrings) {
    key->SetValue("InterruptNumber", vm::RegValue::Dword(5));
    const ParameterDescriptor table[] = {
        StringRow(NDIS_STRING_CONST("Name"), false, At(offsetof(Record, narrow))),
        IntegerRow(NDIS_STRING_CONST("InterruptNumber"), core::kWidth32, At(offsetof(Record, u32)),
                   0xA, 3, 15, core::kParameterHex, 1),
        IntegerRow(NDIS_STRING_CONST("IoBaseAddress"), core::kWidth32,
                   At(offsetof(Record, u32_explicit)), 0x300, 0x200, 0xFFFFFF80,
                   core::kParameterHex, 1),
        {}};
    EXPECT_EQ(Read(table), NDIS_STATUS_FAILURE);
    EXPECT_EQ(OnlyLogEntry(NDIS_ERROR_CODE_MISSING_CONFIGURATION_PARAMETER),
              (std::vector<ULONG>{2, NDIS_STATUS_FAILURE, 0x4D524150, 474}));
    EXPECT_EQ(record.narrow.Buffer, nullptr);
    EXPECT_EQ(host.OutstandingAllocations(), 0u);
}

TEST_F(ParameterReaderTest, UnusableDescriptorsFailWithoutALogEntry) {
    struct BadCase {
        const char* name;
        ParameterDescriptor row;
    };
    const BadCase cases[] = {
        {"type 4",
         {NDIS_STRING_CONST("X"), 0, 4, 0, 0, At(offsetof(Record, u32)), 0, nullptr, 0, 0}},
        {"width 3",
         {NDIS_STRING_CONST("X"), 0, 0, 0, 3, At(offsetof(Record, u32)), 0, nullptr, 0, 0}},
        {"integer past the record",
         IntegerRow(NDIS_STRING_CONST("X"), core::kWidth32, At(sizeof(Record) - 2), 0, 0, 0)},
        {"field offset wraps",
         IntegerRow(NDIS_STRING_CONST("X"), core::kWidth16, 0xFFFFFFFF, 0, 0, 0)},
        {"string past the record",
         StringRow(NDIS_STRING_CONST("X"), false, At(sizeof(Record) - 8))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParameterDescriptor table[] = {
            StringRow(NDIS_STRING_CONST("Name"), true, At(offsetof(Record, wide))), c.row, {}};
        EXPECT_EQ(Read(table), NDIS_STATUS_FAILURE);
        EXPECT_EQ(record.wide.Buffer, nullptr);
        EXPECT_EQ(host.OutstandingAllocations(), 0u);
    }
    EXPECT_EQ(host.CountOf(RecordKind::ErrorLog), 0u);
}

TEST_F(ParameterReaderTest, AllocationFailureIsLoggedWithItsSizeAndLeavesNothingAllocated) {
    key->SetValue("Second", vm::RegValue::String(u"abcd"));  // 8 bytes: a wide copy asks for 18
    const ParameterDescriptor table[] = {
        StringRow(NDIS_STRING_CONST("First"), false, At(offsetof(Record, narrow))),
        StringRow(NDIS_STRING_CONST("Second"), true, At(offsetof(Record, wide))),
        {}};
    host.SetAllocationFailure([](UINT length, std::uint64_t) { return length == 18; });
    EXPECT_EQ(Read(table), NDIS_STATUS_FAILURE);
    EXPECT_EQ(OnlyLogEntry(NDIS_ERROR_CODE_OUT_OF_RESOURCES),
              (std::vector<ULONG>{NDIS_STATUS_RESOURCES, 18, 0x4D524150, 668}));
    EXPECT_EQ(host.OutstandingAllocations(), 0u);
    Free(table);
}

}  // namespace
