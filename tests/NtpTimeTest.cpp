/*
 * Checks a fixed-point time whose 64-bit part counts units of 2^-32 seconds and whose 32-bit
 * sub-fraction divides such a unit further, along with the JSON time objects that yield it. The
 * first tests work on NtpTime directly: carry, borrow, wrap-around, order and conversion. The
 * table tests go through TimeOf, which parses a text, lets the factory build the object and
 * returns its time. Accepted texts are compared by value, refused ones by the exact text of the
 * exception.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include <json/reader.h>

#include "core/NtpTime.h"
#include "core/TimeObject.h"

namespace
{
using Stream::NtpTime;

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;

Json::Value Parse(const std::string& Text)
{
    Json::Value Value;
    Json::Reader Reader;
    EXPECT_TRUE(Reader.parse(Text, Value)) << Text;
    return Value;
}

NtpTime TimeOf(const std::string& Text)
{
    // Exceptions from the factory or from GetTime pass through to the caller, which the refusal
    // tests depend on.
    return Stream::CTimeObject::Create(Parse(Text))->GetTime();
}

TEST(NtpTimeArithmetic, AdditionCarriesSubFractionIntoFixed)
{
    EXPECT_EQ((NtpTime{0, kMax32} + NtpTime{0, 1}), (NtpTime{1, 0}));
    EXPECT_EQ((NtpTime{5, 7} + NtpTime{2, 3}), (NtpTime{7, 10}));
}

TEST(NtpTimeArithmetic, SubtractionBorrowsFromFixed)
{
    EXPECT_EQ((NtpTime{1, 0} - NtpTime{0, 1}), (NtpTime{0, kMax32}));
    EXPECT_EQ((NtpTime{7, 10} - NtpTime{2, 3}), (NtpTime{5, 7}));
}

TEST(NtpTimeArithmetic, FixedPartWrapsModulo64Bits)
{
    EXPECT_EQ((NtpTime{UINT64_MAX, kMax32} + NtpTime{0, 1}), (NtpTime{0, 0}));
    EXPECT_EQ((NtpTime{0, 0} - NtpTime{0, 1}), (NtpTime{UINT64_MAX, kMax32}));
}

TEST(NtpTimeArithmetic, ProductCarriesHighHalfOfSubFractionProduct)
{
    // 3 * 0x80000000 is 0x180000000: the low half stays as sub-fraction and the high half, 1,
    // joins 3 * 3 to make 10.
    EXPECT_EQ((NtpTime{3, 0x80000000u} * 3), (NtpTime{10, 0x80000000u}));
    EXPECT_EQ((NtpTime{0, kMax32} * 0), (NtpTime{0, 0}));
}

TEST(NtpTimeArithmetic, OrderComparesFixedThenSubFraction)
{
    const NtpTime A{5, 1};
    const NtpTime B{5, 0};
    // The largest sub-fraction must not lift C above B, whose fixed part is greater.
    const NtpTime C{4, kMax32};
    EXPECT_TRUE(A > B);
    EXPECT_TRUE(B > C);
    EXPECT_TRUE(A > C);
    EXPECT_TRUE(C < A);
    EXPECT_FALSE(B > B);
    EXPECT_TRUE(B >= B);
    EXPECT_TRUE(B <= B);
    EXPECT_NE(A, B);
}

TEST(NtpTimeArithmetic, ZeroNeedsBothParts)
{
    EXPECT_TRUE((NtpTime{0, 0}).IsZero());
    EXPECT_FALSE((NtpTime{0, 1}).IsZero());
    EXPECT_FALSE((NtpTime{1, 0}).IsZero());
}

TEST(NtpTimeConversion, SecondsAndNtpForms)
{
    const NtpTime Time{(1ull << 32) + (1ull << 31), 12345};
    EXPECT_DOUBLE_EQ(Time.ToSeconds(), 1.5);
    // ToNtp gives the fixed part alone; the 12345 is dropped.
    EXPECT_EQ(Time.ToNtp(), (1ull << 32) + (1ull << 31));
    EXPECT_DOUBLE_EQ((NtpTime{UINT64_MAX, 0}).ToSeconds(), 4294967295.0 + 4294967295.0 / 4294967296.0);
    EXPECT_EQ(NtpTime::FromSeconds(3), (NtpTime{3ull << 32, 0}));
}

struct TimeObjectCase
{
    // Becomes part of the test's name, so it has to be unique in its table and made of letters,
    // digits or underscores.
    const char* Name;
    const char* Json;
    NtpTime Expected;
};

class TimeObjectValue : public ::testing::TestWithParam<TimeObjectCase>
{
};

TEST_P(TimeObjectValue, GivesItsTime)
{
    EXPECT_EQ(TimeOf(GetParam().Json), GetParam().Expected);
}

// Seconds fill the upper half of the fixed part and fraction the lower, so 3 and 2147483648 mean
// 3.5 s. JsonCpp converts the loosely typed values: 2.9 is cut to 2, true counts as 1 and null as
// 0.
INSTANTIATE_TEST_SUITE_P(
    Ntp, TimeObjectValue,
    ::testing::Values(
        TimeObjectCase{"SecondsAndFraction", R"({"type":"ntp","seconds":3,"fraction":2147483648})",
                       NtpTime{(3ull << 32) + (1ull << 31), 0}},
        TimeObjectCase{"MissingFieldsAreZero", R"({"type":"ntp"})", NtpTime{0, 0}},
        TimeObjectCase{"EraIsIgnored", R"({"type":"ntp","seconds":7,"era":1})", NtpTime{7ull << 32, 0}},
        TimeObjectCase{"LargestSecondsAndFraction", R"({"type":"ntp","seconds":4294967295,"fraction":4294967295})",
                       NtpTime{UINT64_MAX, 0}},
        TimeObjectCase{"SubFractionIsKept", R"({"type":"ntp","seconds":1,"subFraction":9})", NtpTime{1ull << 32, 9}},
        TimeObjectCase{"ConvertibleValuesAreTaken",
                       R"({"type":"ntp","seconds":2.9,"fraction":true,"subFraction":null})",
                       NtpTime{(2ull << 32) + 1, 0}}),
    [](const ::testing::TestParamInfo<TimeObjectCase>& Info) { return std::string(Info.param.Name); });

struct TimeObjectFailure
{
    const char* Name;
    const char* Json;
    const char* Message;
};

class TimeObjectRejected : public ::testing::TestWithParam<TimeObjectFailure>
{
};

TEST_P(TimeObjectRejected, RaisesItsText)
{
    try
    {
        TimeOf(GetParam().Json);
        FAIL() << "no exception for " << GetParam().Json;
    }
    catch (const std::exception& Error)
    {
        EXPECT_EQ(std::string(Error.what()), GetParam().Message);
    }
}

// The type must match exactly. The last three messages are JsonCpp's own, raised while converting
// to 32 bits unsigned; era has no effect on the time, yet -1 is refused since it is still
// converted.
INSTANTIATE_TEST_SUITE_P(
    Ntp, TimeObjectRejected,
    ::testing::Values(
        TimeObjectFailure{"MissingType", R"({"seconds":3})", "Unknown or missing time object type"},
        TimeObjectFailure{"TypeInCapitals", R"({"type":"NTP","seconds":3})", "Unknown or missing time object type"},
        TimeObjectFailure{"TypeWithASpace", R"({"type":"ntp ","seconds":3})", "Unknown or missing time object type"},
        TimeObjectFailure{"NegativeEra", R"({"type":"ntp","era":-1})", "LargestInt out of UInt range"},
        TimeObjectFailure{"SecondsBeyond32Bits", R"({"type":"ntp","seconds":4294967296})",
                          "LargestUInt out of UInt range"},
        TimeObjectFailure{"FractionAsText", R"({"type":"ntp","fraction":"1"})", "Value is not convertible to UInt."}),
    [](const ::testing::TestParamInfo<TimeObjectFailure>& Info) { return std::string(Info.param.Name); });

TEST(TimeObjectFactory, NonObjectIsATypeError)
{
    // The text is valid JSON, so Parse succeeds and the exception has to come from the time object
    // code.
    EXPECT_THROW(TimeOf("[1,2]"), std::exception);
    EXPECT_THROW(TimeOf("5"), std::exception);
}
}  // namespace
