/*
 * Tests CSignalData, which turns meta information and raw measurement blocks into doubles and
 * timestamps held in separate ring buffers. Most tests follow one path: set rate, format and start
 * time, create the rings, set HasData and FirstTimestamp, feed bytes, then read back. Timestamps
 * come either from the records or from a grid counted on from StartTime, and reference values are
 * computed apart from the class in wide integers. Several tests run host threads against the
 * feeding thread to check that reads, moves and resets keep runs of samples unbroken. The rest
 * cover grouped signals, value encoding, malformed input and ring sizes.
 */
#include "core/SignalData.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/value.h>

#include "core/FixedPointTime.h"
#include "support/ParkingBuffer.h"
#include "support/ParseJson.h"
#include "support/WaitUntil.h"

using Stream::CSignalData;
using Stream::EError;
using Stream::NtpTime;

namespace
{
using Bytes = std::vector<unsigned char>;
using qeltest::ParseJson;

// Extra is spliced in just before the closing brace, so it must be empty or begin with a comma.
std::string DataMeta(const std::string& Endian, const std::string& Pattern, const std::string& Type,
                     const std::string& Extra = "")
{
    return R"({"endian":")" + Endian + R"(","pattern":")" + Pattern + R"(","valueType":")" + Type + "\"" + Extra + "}";
}

const std::string kNtpTime8 = R"(,"time":{"type":"ntp","size":8})";

// A signal data object set up as registration leaves it: rate, format and start time known,
// rings made, data admitted and the first common timestamp at the start.
class SignalDataTest : public testing::Test
{
protected:
    // Picks the handler by method name; a name other than the three listed goes to the unit
    // handler. Exceptions from the handlers pass through, which the tests of rejected input rely
    // on.
    void Meta(const char* Method, const std::string& Params)
    {
        const Json::Value Value = ParseJson(Params);
        const std::string Name = Method;
        if (Name == "time")
            Data.ProcessTimeMetaInfo(Value);
        else if (Name == "signalRate")
            Data.ProcessSignalRateMetaInfo(Value);
        else if (Name == "data")
            Data.ProcessDataMetaInfo(Value);
        else
            Data.ProcessUnitMetaInfo(Value);
    }

    // 1000 Hz from the stream, starting at 100 s.
    void Start(const std::string& Format, bool Ntp = false)
    {
        // Has to be set before the timestamps ring is created, because a signal keeps only one
        // such ring, either for NTP values or for seconds.
        Data.NtpTimestampUsage = Ntp;
        // The tick is 4294967 units of 2^-32 s, a little under 1 ms, as 2^32 / 1000 is
        // 4294967.296. Expected times therefore count in ticks and not in exact milliseconds.
        Meta("signalRate", R"({"samples":1,"delta":{"type":"ntp","fraction":4294967}})");
        Meta("data", Format);
        Meta("time", R"({"stamp":{"type":"ntp","seconds":100}})");
        Data.CreateValuesRingBuffer(0);
        Data.CreateTimestampsRingBuffer(0);
        Data.HasData = true;
        // With both times equal, no sample from the start time onward is dropped as too early.
        Data.FirstTimestamp = Data.StartTime;
    }

    void Feed(const Bytes& Block)
    {
        Data.ProcessMeasurements(reinterpret_cast<const char*>(Block.data()), static_cast<std::uint32_t>(Block.size()));
    }

    // Little-endian "u32" records counting up from First.
    static Bytes CountingBlock(std::uint32_t First, std::uint32_t Records)
    {
        // Record 0 of CountingBlock(0x01020304, 1) is 04 03 02 01. The counter is 32 bits wide and
        // the test loops stay below its wrap, so neighbouring values differ by exactly 1.
        Bytes Block(4 * Records);
        for (std::uint32_t Index = 0; Index < Records; ++Index)
            for (int Byte = 0; Byte < 4; ++Byte)
                Block[4 * Index + Byte] = static_cast<unsigned char>((First + Index) >> (8 * Byte));
        return Block;
    }

    // Reads and consumes up to Max values and accepts fewer. A failed read gives an empty vector,
    // so callers see no difference between no data and an overrun.
    std::vector<double> Values(std::uint32_t Max = 64)
    {
        std::vector<double> Out(Max);
        std::uint32_t Read = 0;
        const EError Result = Data.ReadValues(Out.data(), Max, true, Read, 0);
        Out.resize(Result == Stream::Ok ? Read : 0);
        return Out;
    }

    // Works only on a signal set to NTP timestamps; otherwise the result is empty. Timestamps() is
    // its counterpart for seconds.
    std::vector<std::uint64_t> NtpTimestamps(std::uint32_t Max = 64)
    {
        std::vector<std::uint64_t> Out(Max);
        std::uint32_t Read = 0;
        const EError Result = Data.ReadTimestampsNtp(Out.data(), Max, Read);
        Out.resize(Result == Stream::Ok ? Read : 0);
        return Out;
    }

    std::vector<double> Timestamps(std::uint32_t Max = 64)
    {
        std::vector<double> Out(Max);
        std::uint32_t Read = 0;
        const EError Result = Data.ReadTimestamps(Out.data(), Max, true, Read, 0);
        Out.resize(Result == Stream::Ok ? Read : 0);
        return Out;
    }

    CSignalData Data{"Sig/Path", nullptr};
};

// Record holds the value bytes alone. The test puts a time in front of them for the "TV" pattern.
struct DecodeCase
{
    const char* Name;
    const char* Endian;
    const char* Type;
    Bytes Record;
    double Expected;
};

using DecodeParam = std::tuple<DecodeCase, const char*>;

class SignalDataDecode : public SignalDataTest, public testing::WithParamInterface<DecodeParam>
{
};

TEST_P(SignalDataDecode, RecordGivesExactDouble)
{
    const DecodeCase& Case = std::get<0>(GetParam());
    const bool Timed = std::string(std::get<1>(GetParam())) == "TV";
    Start(DataMeta(Case.Endian, std::get<1>(GetParam()), Case.Type, Timed ? kNtpTime8 : ""));
    Bytes Block;
    // Both forms say 101.5 s: the word for 101 seconds comes first in either byte order, then the
    // fraction 0x80000000, which is one half. Only the bytes within each word are swapped.
    if (Timed)
        Block =
            std::string(Case.Endian) == "big" ? Bytes{0, 0, 0, 101, 0x80, 0, 0, 0} : Bytes{101, 0, 0, 0, 0, 0, 0, 0x80};
    Block.insert(Block.end(), Case.Record.begin(), Case.Record.end());
    Feed(Block);
    EXPECT_EQ(std::vector<double>{Case.Expected}, Values());
    // A record without a time takes the first grid sample, the start time of 100 s; a timed one
    // keeps its own time and ignores the grid.
    EXPECT_EQ(std::vector<double>{Timed ? 101.5 : 100.0}, Timestamps());
}

// For little-endian 64-bit types the high word still comes first: {1, 0, 0, 0, 0, 0, 0, 0} is 1 *
// 2^32 = 4294967296, and real64 1.0 has its 0x3FF00000 word in front. A u64 of all ones is 2^64 -
// 1, which a double cannot hold, so it rounds to 2^64. The pairs of u32 and s32 with equal bytes
// show that the sign comes from the type alone.
const DecodeCase kDecodeCases[] = {
    {"U32Big", "big", "u32", {0, 0, 1, 0}, 256.0},
    {"U32Little", "little", "u32", {0, 0, 1, 0}, 65536.0},
    {"S32Big", "big", "s32", {0xFF, 0xFF, 0xFF, 0xFE}, -2.0},
    {"U32BigHigh", "big", "u32", {0xFF, 0xFF, 0xFF, 0xFE}, 4294967294.0},
    {"S32Little", "little", "s32", {0xFE, 0xFF, 0xFF, 0xFF}, -2.0},
    {"U64LittleHighWordFirst", "little", "u64", {1, 0, 0, 0, 0, 0, 0, 0}, 4294967296.0},
    {"U64BigAllOnes", "big", "u64", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 18446744073709551616.0},
    {"U64BigTopBit", "big", "u64", {0x80, 0, 0, 0, 0, 0, 0, 0}, 9223372036854775808.0},
    {"S64Big", "big", "s64", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2.0},
    {"S64Little", "little", "s64", {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}, -2.0},
    {"Real32Big", "big", "real32", {0x3F, 0x80, 0, 0}, 1.0},
    {"Real32Little", "little", "real32", {0, 0, 0xC0, 0xBF}, -1.5},
    {"Real64Big", "big", "real64", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 1.0},
    {"Real64Little", "little", "real64", {0, 0, 0xF0, 0x3F, 0, 0, 0, 0}, 1.0},
};

// Runs each row with both patterns. The generated names, such as U32BigV and U32BigTV, must be
// unique and hold only letters, digits and underscores, or GoogleTest rejects the suite.
INSTANTIATE_TEST_SUITE_P(Table, SignalDataDecode,
                         testing::Combine(testing::ValuesIn(kDecodeCases), testing::Values("V", "TV")),
                         [](const testing::TestParamInfo<DecodeParam>& Info) {
                             return std::string(std::get<0>(Info.param).Name) + std::get<1>(Info.param);
                         });

TEST_F(SignalDataTest, GridSpreadsTheRemainderOverTheSamplesOfADelta)
{
    Data.NtpTimestampUsage = true;
    // Three samples share 5368709 units: 5368709 / 3 is 1789569 with 2 left over. Those 2 units
    // become the remainder, so no time is lost over a whole delta.
    Meta("signalRate", R"({"samples":3,"delta":{"type":"ntp","fraction":5368709}})");
    EXPECT_EQ(1789569u, Data.SampleTick.Fixed);
    EXPECT_EQ(0u, Data.SampleTick.SubFraction);
    EXPECT_EQ(2u, Data.Remainder.Fixed);
    // The plain quotient 3 * 2^32 / 5368709 is about 2400.00005, yet the reported rate is exactly
    // 2400.
    EXPECT_EQ(2400.0, Data.GetSampleRate());
    Meta("data", DataMeta("big", "V", "u32"));
    Meta("time", R"({"stamp":{"type":"ntp","seconds":7}})");
    Data.CreateValuesRingBuffer(0);
    Data.CreateTimestampsRingBuffer(0);
    Data.HasData = true;
    Data.FirstTimestamp = Data.StartTime;

    Feed(Bytes(4 * 7, 0));
    // Sample k at 7 s + floor(k * 5368709 / 3): steps of 1789569, 1789570, 1789570.
    const std::uint64_t S = std::uint64_t{7} << 32;
    // Sample 1 lies at 1789569.67 and sample 2 at 3579139.33, both floored; sample 3 lands exactly
    // on 5368709 and the pattern starts again.
    EXPECT_THAT(NtpTimestamps(), testing::ElementsAre(S, S + 1789569, S + 3579139, S + 5368709, S + 7158278,
                                                      S + 8947848, S + 10737418));
    // Counting on in a second block keeps the phase of the remainder.
    Feed(Bytes(4 * 3, 0));
    // This block starts at sample 7, the second of its group of three. Starting the phase anew
    // with the block would put sample 8 at 14316556 instead of 14316557.
    EXPECT_THAT(NtpTimestamps(), testing::ElementsAre(S + 12526987, S + 14316557, S + 16106127));
}

// Describes a grid by its parts: one delta is Samples * Tick + Remainder. Samples 0 stands for a
// plain tick whose remainder is ignored.
struct GridCase
{
    const char* Name;
    NtpTime Tick;
    std::uint64_t Samples;
    NtpTime Remainder;
    std::vector<std::uint32_t> Blocks;  // records per block
};

// Sample k at Start + floor(k * delta / Samples) in units of 2^-64 s, each computed on its own.
std::vector<NtpTime> ReferenceGrid(const GridCase& Case, NtpTime Start, std::uint64_t Records)
{
    using Wide = unsigned __int128;
    // Joins both fields into one number in units of 2^-64 s, so {1, 0x80000000} becomes 1.5 * 2^32
    // and carries between the fields need no special care.
    const auto ToWide = [](const NtpTime& Time) { return (Wide{Time.Fixed} << 32) | Time.SubFraction; };
    const std::uint64_t Samples = Case.Samples == 0 ? 1 : Case.Samples;
    const Wide Delta = Samples * ToWide(Case.Tick) + (Case.Samples == 0 ? 0 : ToWide(Case.Remainder));
    std::vector<NtpTime> Grid;
    for (std::uint64_t K = 0; K < Records; ++K)
    {
        // Multiplies before dividing and starts from K each time, so a rounding error cannot build
        // up from sample to sample. 128 bits leave room for the product.
        const Wide Time = ToWide(Start) + K * Delta / Samples;
        // The upper part goes to Fixed and the cast keeps the low 32 bits as SubFraction.
        Grid.push_back(NtpTime{static_cast<std::uint64_t>(Time >> 32), static_cast<std::uint32_t>(Time)});
    }
    return Grid;
}

class SignalDataGrid : public SignalDataTest, public testing::WithParamInterface<std::tuple<GridCase, bool>>
{
};

TEST_P(SignalDataGrid, BlocksGiveTheTimestampsOfSampleBySampleSteps)
{
    const GridCase& Case = std::get<0>(GetParam());
    const bool Ntp = std::get<1>(GetParam());
    Start(DataMeta("little", "V", "u32"), Ntp);
    // Overwrites the grid that Start() derived from its meta information, so a case can use parts
    // that need not come from a real rate, such as zero samples.
    Data.SampleTick = Case.Tick;
    Data.Samples = Case.Samples;
    Data.Remainder = Case.Remainder;
    // A sub-fraction just above one half makes carries into Fixed likely: adding a tick with
    // 0x90000000 there overflows 32 bits at the first step.
    Data.StartTime = Data.FirstTimestamp = NtpTime{std::uint64_t{100} << 32, 0x80000001u};
    std::uint64_t Total = 0;
    for (const std::uint32_t Records : Case.Blocks)
    {
        // The values are all zero, as only the number of records matters for the grid.
        Feed(Bytes(4 * Records, 0));
        Total += Records;
    }
    const std::vector<NtpTime> Expected = ReferenceGrid(Case, Data.StartTime, Total);
    const auto Max = static_cast<std::uint32_t>(Total);
    if (Ntp)
    {
        // The expected times are reduced to the form the reader returns, so sub-fractions take
        // part in the computation but not in this comparison.
        std::vector<std::uint64_t> Fixed;
        for (const NtpTime& Time : Expected)
            Fixed.push_back(Time.ToNtp());
        EXPECT_EQ(Fixed, NtpTimestamps(Max));
    }
    else
    {
        std::vector<double> Seconds;
        for (const NtpTime& Time : Expected)
            Seconds.push_back(Time.ToSeconds());
        EXPECT_EQ(Seconds, Timestamps(Max));
    }
    // LastTimestamp is the time of the last sample fed, not of the one to come, and it is compared
    // here with its sub-fraction.
    EXPECT_EQ(Expected.back(), Data.LastTimestamp);
    EXPECT_EQ(Total, Data.Count);
}

// Blocks decoded before the signal has data only advance the grid; later blocks go on from there.
TEST_P(SignalDataGrid, BlocksWithoutDataAdvanceTheSameGrid)
{
    const GridCase& Case = std::get<0>(GetParam());
    Start(DataMeta("little", "V", "u32"), std::get<1>(GetParam()));
    Data.SampleTick = Case.Tick;
    Data.Samples = Case.Samples;
    Data.Remainder = Case.Remainder;
    Data.StartTime = Data.FirstTimestamp = NtpTime{std::uint64_t{100} << 32, 0x80000001u};
    Data.HasData = false;
    std::uint64_t Skipped = 0;
    // Feeds all blocks but the last. The expected index Skipped - 1 below needs at least one
    // record skipped, so a case must list two blocks or more.
    for (std::size_t Block = 0; Block + 1 < Case.Blocks.size(); ++Block)
    {
        Feed(Bytes(4 * Case.Blocks[Block], 0));
        Skipped += Case.Blocks[Block];
    }
    const std::uint32_t Last = Case.Blocks.back();
    const std::vector<NtpTime> Expected = ReferenceGrid(Case, Data.StartTime, Skipped + Last);
    EXPECT_EQ(Expected[Skipped - 1], Data.LastTimestamp);
    Data.HasData = true;
    Feed(Bytes(4 * Last, 0));
    std::vector<std::uint64_t> Fixed;
    for (std::uint64_t Index = Skipped; Index < Expected.size(); ++Index)
        Fixed.push_back(Expected[Index].ToNtp());
    // Asks for one more than the last block holds, so that a skipped sample which got into the
    // ring would show up as a surplus.
    if (Data.NtpTimestampUsage)
        EXPECT_EQ(Fixed, NtpTimestamps(Last + 1));
    else
    {
        std::vector<double> Seconds;
        for (const std::uint64_t Stamp : Fixed)
            Seconds.push_back(Stream::FixedToSeconds(Stamp));
        EXPECT_EQ(Seconds, Timestamps(Last + 1));
    }
    EXPECT_EQ(Expected.back(), Data.LastTimestamp);
}

// The block lists place group borders in different spots: 37, 37, 37 crosses the border at 100
// inside the third block, and 3, 4 crosses the one at 5 inside the second. RemainderEverySample
// has one sample per delta, so its true step is 4294 + 967296 = 971590. The sub-fraction rows make
// carries out of the low 32 bits happen.
const GridCase kGridCases[] = {
    {"WholeTick", {4294967, 0}, 1, {}, {1, 7, 300}},
    {"WholeTickAndRemainder", {1789569, 0}, 3, {2, 0}, {1, 2, 3, 4, 200}},
    {"RemainderEverySample", {4294, 0}, 1, {967296, 0}, {5, 64}},
    {"GroupLongerThanABlock", {4294, 0}, 100, {967296, 0}, {37, 37, 37, 200}},
    {"GroupSplitAcrossBlocks", {858993, 0}, 5, {1, 0}, {3, 4, 9, 1}},
    {"FirstBlockOfOneRecord", {4294967, 0}, 7, {5, 0}, {1, 1, 1, 20}},
    {"TickWithSubFraction", {4294967, 0x90000000u}, 1, {}, {3, 100}},
    {"RemainderWithSubFraction", {4294967, 0}, 2, {1, 0xC0000000u}, {3, 100}},
    {"BothWithSubFraction", {4294967, 0xF0000000u}, 3, {1, 0x20000000u}, {10, 90}},
    {"ZeroSamplesIgnoresTheRemainder", {4294967, 0}, 0, {3, 0}, {4, 50}},
};

// The name suffix follows the bool: Ntp reads the integer timestamps, Seconds the doubles.
INSTANTIATE_TEST_SUITE_P(Table, SignalDataGrid, testing::Combine(testing::ValuesIn(kGridCases), testing::Bool()),
                         [](const testing::TestParamInfo<SignalDataGrid::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) ? "Ntp" : "Seconds");
                         });

// SignalRate and Delta with Samples state the same rate twice, once as the class receives it and
// once for the reference; a change to one needs the same change to the other.
struct RateCase
{
    const char* Name;
    const char* SignalRate;
    // The delta in units of 2^-64 s and its samples.
    unsigned __int128 Delta;
    std::uint64_t Samples;
    std::uint32_t Records;
    std::uint32_t PerBlock;
};

class SignalDataRate : public SignalDataTest, public testing::WithParamInterface<std::tuple<RateCase, bool>>
{
};

// Every timestamp read lies within one unit of 2^-32 s below StartTime + k * delta / samples.
TEST_P(SignalDataRate, EveryTimestampIsWithinOneUnitOfItsTrueTime)
{
    const RateCase& Case = std::get<0>(GetParam());
    const bool Ntp = std::get<1>(GetParam());
    Data.NtpTimestampUsage = Ntp;
    Meta("signalRate", Case.SignalRate);
    Meta("data", DataMeta("little", "V", "u32"));
    // The start time has a fraction and a sub-fraction, so the true times lie off the whole units
    // and the floor has something to cut.
    Meta("time", R"({"stamp":{"type":"ntp","seconds":100,"fraction":123456789,"subFraction":3000000000}})");
    Data.CreateValuesRingBuffer(0);
    Data.CreateTimestampsRingBuffer(0);
    Data.HasData = true;
    Data.FirstTimestamp = Data.StartTime;
    const unsigned __int128 Start = (static_cast<unsigned __int128>(Data.StartTime.Fixed) << 32) |
                                    Data.StartTime.SubFraction;
    std::vector<std::uint64_t> Ntps;
    std::vector<double> Seconds;
    std::uint64_t K = 0;
    for (std::uint32_t Done = 0; Done < Case.Records; Done += Case.PerBlock)
    {
        // The last block takes what is left: 2000000 records in blocks of 8190 end with a block of
        // 1640.
        const std::uint32_t Records = std::min(Case.PerBlock, Case.Records - Done);
        Feed(Bytes(4 * Records, 0));
        std::vector<double> Stamps;
        // Reading after every block keeps the rings nearly empty, so long cases cannot overrun
        // them.
        if (Ntp)
            Ntps = NtpTimestamps(Records + 1);
        else
            Stamps = Timestamps(Records + 1);
        ASSERT_EQ(Records, Ntp ? Ntps.size() : Stamps.size());
        for (std::uint32_t Index = 0; Index < Records; ++Index, ++K)
        {
            // K runs on across blocks, so an error that grows with time fails here. The largest
            // product is about 2000000 * 2^64, below 2^85.
            const unsigned __int128 True = Start + K * Case.Delta / Case.Samples;
            const auto Floor = static_cast<std::uint64_t>(True >> 32);
            // The comparison is exact: the timestamp must equal the floor of the true time, and in
            // seconds mode the double made from that floor.
            if (Ntp)
                ASSERT_EQ(Floor, Ntps[Index]) << "sample " << K;
            else
                ASSERT_EQ(Stream::FixedToSeconds(Floor), Stamps[Index]) << "sample " << K;
        }
    }
    EXPECT_EQ(Case.Records, Data.Count);
}

// 2^64 units of 2^-64 s: one second.
constexpr unsigned __int128 kSecond = static_cast<unsigned __int128>(1) << 64;

// At 1 MHz the delta of 2^32 units splits into a tick of 4294 and a remainder of 967296 to spread
// over a million samples; dropping it would cost about 0.2 ms per second. The last row has 2^32 /
// 800 = 5368709.12 units, and 0.12 * 2^32 rounds to the sub-fraction 515396076. Its blocks of 7
// cut the groups of 3 at changing places.
const RateCase kRateCases[] = {
    {"OneMegahertzOverOneSecond", R"({"samples":1000000,"delta":{"type":"ntp","seconds":1}})", kSecond, 1000000,
     2000000, 8190},
    {"HundredKilohertzOverOneSecond", R"({"samples":100000,"delta":{"type":"ntp","seconds":1}})", kSecond, 100000,
     200000, 4097},
    {"ThreeOverAn800thOfASecond", R"({"samples":3,"delta":{"type":"ntp","fraction":5368709,"subFraction":515396076}})",
     (static_cast<unsigned __int128>(5368709) << 32) + 515396076, 3, 4800, 7},
};

INSTANTIATE_TEST_SUITE_P(Table, SignalDataRate, testing::Combine(testing::ValuesIn(kRateCases), testing::Bool()),
                         [](const testing::TestParamInfo<SignalDataRate::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) ? "Ntp" : "Seconds");
                         });

class SignalDataWrap : public SignalDataTest, public testing::WithParamInterface<bool>
{
};

// Blocks decoded in place split at the rings' end; the host reads every value with its grid time.
TEST_P(SignalDataWrap, BlocksAcrossTheRingsEndReadBackInOrder)
{
    const bool Ntp = GetParam();
    Start(DataMeta("little", "V", "u32"), Ntp);
    constexpr std::uint32_t PerBlock = 7001;  // does not divide the rings, so blocks straddle their end
    // Enough samples to pass the end of the rings twice: with 60000 elements this is 120000 / 7001
    // + 1 = 18 blocks, or 126018 samples.
    const std::uint32_t Blocks = 2 * Data.GetRingBufferSize(0) / PerBlock + 1;
    std::uint32_t Next = 0;
    for (std::uint32_t Block = 0; Block < Blocks; ++Block)
    {
        Feed(CountingBlock(Next, PerBlock));
        // One more than was fed is requested, so leftovers from an earlier block would show in the
        // size.
        const std::vector<double> Read = Values(PerBlock + 1);
        ASSERT_EQ(PerBlock, Read.size()) << "block " << Block;
        std::vector<std::uint64_t> Stamps;
        if (Ntp)
            Stamps = NtpTimestamps(PerBlock + 1);
        else
            for (const double Seconds : Timestamps(PerBlock + 1))
                Stamps.push_back(static_cast<std::uint64_t>(Seconds * 4294967296.0 + 0.5));
        ASSERT_EQ(PerBlock, Stamps.size()) << "block " << Block;
        for (std::uint32_t Index = 0; Index < PerBlock; ++Index, ++Next)
        {
            ASSERT_EQ(static_cast<double>(Next), Read[Index]) << "sample " << Next;
            // This grid has one sample per delta and no remainder, so sample times are plain
            // multiples of the tick.
            ASSERT_EQ(Data.StartTime.Fixed + Next * Data.SampleTick.Fixed, Stamps[Index]) << "sample " << Next;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Timestamps, SignalDataWrap, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) { return Info.param ? "Ntp" : "Seconds"; });

// The host copies outside the lock; the worker never overwrites what a read is still copying, so
// every read holds one unbroken run of samples even while the writer laps the rings.
TEST_F(SignalDataTest, ReadsWhileTheWriterLapsTheRingsHoldUnbrokenRuns)
{
    Start(DataMeta("little", "V", "u32"));
    constexpr std::uint32_t PerBlock = 7001;
    constexpr int BlockCount = 3000;
    std::atomic<bool> Done{false};
    std::atomic<int> BrokenRuns{0};
    // The thread only counts faults in an atomic; the main thread judges them after the join.
    // Values reach 3000 * 7001, about 21 million, which doubles hold exactly.
    std::thread Host([&] {
        std::vector<double> Out(50000);
        while (!Done.load())
        {
            std::uint32_t Read = 0;
            // An empty ring and an overrun both lead to another try. Gaps between two reads are
            // allowed, so the comparison covers only the values within one read.
            if (Data.ReadValues(Out.data(), 50000, true, Read, 0) != Stream::Ok)
                continue;
            for (std::uint32_t Index = 1; Index < Read; ++Index)
                if (Out[Index] != Out[Index - 1] + 1.0)
                    BrokenRuns.fetch_add(1);
        }
    });
    for (std::uint32_t Block = 0; Block < BlockCount; ++Block)
        Feed(CountingBlock(Block * PerBlock, PerBlock));
    Done.store(true);
    Host.join();
    EXPECT_EQ(BrokenRuns.load(), 0);
}

// Blocks that leave the read positions alone are decoded outside the lock. Host threads that read,
// skip, unread, reset and query meanwhile never see a partly decoded block: every read holds one
// unbroken run of values or of grid timestamps, whether blocks overrun (after a reset) or not.
TEST_F(SignalDataTest, HostReadsAndMovesWhileBlocksAreDecodedHoldUnbrokenRuns)
{
    // NTP mode gives integer timestamps, so the step between neighbours can be compared with the
    // tick exactly.
    Start(DataMeta("little", "V", "u32"), true);
    constexpr std::uint32_t PerBlock = 7001;
    constexpr std::uint32_t BlockCount = 3000;
    const std::uint64_t Tick = Data.SampleTick.Fixed;
    const std::uint32_t Capacity = Data.GetRingBufferSize(0);
    std::atomic<bool> Done{false};
    std::atomic<int> BrokenRuns{0};
    std::atomic<int> Runs{0};
    std::thread Reader([&] {
        std::vector<double> Values(20000);
        std::vector<std::uint64_t> Stamps(20000);
        while (!Done.load())
        {
            std::uint32_t Read = 0;
            // A run needs at least two values to show a step; shorter reads are not counted in
            // Runs.
            if (Data.ReadValues(Values.data(), 20000, true, Read, 0) == Stream::Ok && Read > 1)
            {
                Runs.fetch_add(1);
                for (std::uint32_t Index = 1; Index < Read; ++Index)
                    if (Values[Index] != Values[Index - 1] + 1.0)
                        BrokenRuns.fetch_add(1);
            }
            // The timestamps are checked on their own and not against the values, as the mover
            // shifts the two rings by different amounts.
            if (Data.ReadTimestampsNtp(Stamps.data(), 20000, Read) == Stream::Ok && Read > 1)
                for (std::uint32_t Index = 1; Index < Read; ++Index)
                    if (Stamps[Index] != Stamps[Index - 1] + Tick)
                        BrokenRuns.fetch_add(1);
        }
    });
    std::thread Mover([&] {
        for (std::uint32_t Round = 0; !Done.load(); ++Round)
        {
            // The moduli differ, so the read positions of the two rings drift apart and the sizes
            // of the moves keep changing.
            Data.UnreadValues(Round % 9000);
            Data.UnreadTimestamps(Round % 7000);
            Data.SkipValues(Round % 500);
            Data.SkipTimestamps(Round % 300);
            // The result is not used. The search is here to run while blocks are being written.
            Data.FindTimestampNtp(Data.StartTime.Fixed + Round * Tick);
            // A ring keeps one element free, so fill level and position must stay below the
            // capacity; reaching it would mean a read position seen half updated.
            if (Data.GetValuesFillLevel() >= Capacity || Data.GetTimestampsPos() >= static_cast<std::int32_t>(Capacity))
                BrokenRuns.fetch_add(1);
            if (Round % 64 == 0)
            {
                Data.ResetValues();
                Data.ResetTimestamps();
            }
            std::this_thread::yield();
        }
    });
    // Goes on past the planned 3000 blocks until the reader has seen 10 runs, but stops at 60000
    // blocks. Values then reach about 420 million, still below the 32-bit wrap.
    for (std::uint32_t Block = 0; Block < BlockCount || (Runs.load() < 10 && Block < 20 * BlockCount); ++Block)
        Feed(CountingBlock(Block * PerBlock, PerBlock));
    Done.store(true);
    Reader.join();
    Mover.join();
    EXPECT_GT(Runs.load(), 0);
    EXPECT_EQ(BrokenRuns.load(), 0);
}

// One host thread asks again and again for more values than the ring holds and gets nothing;
// another claims nearly the whole ring and is held inside its copy. The worker's next block would
// land on the claimed elements: it waits until the copy is done, whichever of the first thread's
// reads the claim came between, and the held read gets the values it claimed.
TEST_F(SignalDataTest, ReadsThatGetNothingLeaveAnotherReadsClaim)
{
    Start(DataMeta("little", "V", "u32"));
    constexpr std::uint32_t PerBlock = 7001;
    constexpr int Rounds = 40;
    const std::uint32_t Capacity = Data.GetRingBufferSize(0);
    // The largest whole number of blocks that fits. With 60000 elements this is 59999 / 7001 = 8
    // blocks, or 56008; the 3992 elements left free are too few for a ninth block.
    const std::uint32_t Held = (Capacity - 1) / PerBlock * PerBlock;  // the next block reaches past the free span
    std::atomic<bool> Done{false};
    std::thread Asker([&] {
        std::vector<double> Out(Capacity);
        std::uint32_t Read = 0;
        while (!Done.load())
            Data.ReadValues(Out.data(), Capacity, false, Read, 0);
    });
    std::uint32_t Next = 0;
    for (int Round = 0; Round < Rounds && !HasFailure(); ++Round)
    {
        // Empties the ring, which still holds the writer's block from the round before. Otherwise
        // the blocks below would overrun it.
        Values(Capacity);
        for (const std::uint32_t First = Next; Next < First + Held; Next += PerBlock)
            Feed(CountingBlock(Next, PerBlock));
        qeltest::ParkingBuffer Copy(Held);
        if (Copy.Data() == nullptr)
        {
            // Leaves the loop and does not return, since the Asker thread must be joined below;
            // destroying a thread that is still joinable ends the program. That is also why the
            // checks here use EXPECT and not ASSERT.
            ADD_FAILURE() << "no pages for the held copy";
            break;
        }
        std::uint32_t CopyRead = 0;
        EError CopyResult = Stream::Ok;
        // CopyResult and CopyRead are plain variables: the copier alone writes them, and they are
        // read only after its join.
        std::thread Copier([&] { CopyResult = Data.ReadValues(Copy.Data(), Held, true, CopyRead, 0); });
        // The writer may start only once the reader is held inside its copy, or the block could be
        // written before anything is claimed.
        EXPECT_TRUE(Copy.WaitParked());
        std::atomic<pid_t> WriterTask{0};
        std::atomic<bool> Written{false};
        std::thread Writer([&] {
            // Stored before the feed, so the wait below knows which task to look at. Zero means
            // that the writer has not started and must not be taken for sleeping.
            WriterTask.store(qeltest::ThisTask());
            Feed(CountingBlock(Next, PerBlock));
            Written.store(true);
        });
        // A block that ignores the claim is written at once; one that keeps it sleeps until the
        // copy is done (a sleep on the lock ends the round early, which a sound block also passes).
        EXPECT_TRUE(qeltest::WaitUntil(
            [&] { return Written.load() || (WriterTask.load() != 0 && qeltest::IsSleeping(WriterTask.load())); },
            std::chrono::seconds(60)));
        // Lets the copy finish. This must come before the joins, as the copier waits for it and
        // the writer waits for the copier.
        Copy.Release();
        Copier.join();
        Writer.join();
        EXPECT_EQ(Stream::Ok, CopyResult);
        EXPECT_EQ(Held, CopyRead);
        const std::vector<double> Claimed(Copy.Data(), Copy.Data() + CopyRead);
        for (std::uint32_t Index = 0; Index < CopyRead && !HasFailure(); ++Index)
            EXPECT_EQ(static_cast<double>(Next - Held + Index), Claimed[Index]) << "round " << Round;
        // Moves on only after the join, because the writer thread reads Next by reference.
        Next += PerBlock;
    }
    Done.store(true);
    Asker.join();
}

// Two host threads read one signal while the worker laps its rings: one takes whatever is unread,
// the other asks for exact blocks of nearly the whole ring and mostly gets nothing. Every read holds
// one unbroken run, also beside the unread and reset of a group.
class SignalDataReaders : public SignalDataTest, public testing::WithParamInterface<bool>
{
};

TEST_P(SignalDataReaders, TwoReadersWhileTheWriterLapsTheRingHoldUnbrokenRuns)
{
    const bool Moves = GetParam();
    Start(DataMeta("little", "V", "u32"));
    constexpr std::uint32_t PerBlock = 7001;
    constexpr std::uint32_t BlockCount = 1000;
    const std::uint32_t Capacity = Data.GetRingBufferSize(0);
    std::atomic<bool> Done{false};
    std::atomic<int> BrokenRuns{0};
    std::atomic<int> Runs{0};
    const auto Reader = [&](bool Exact) {
        std::vector<double> Out(Capacity);
        while (!Done.load())
        {
            std::uint32_t Read = 0;
            // Capacity - 1 is the most a ring can hold, so the exact reader succeeds only on a
            // completely filled ring, while the partial one takes what is there.
            if (Data.ReadValues(Out.data(), Capacity - 1, !Exact, Read, 0) != Stream::Ok || Read < 2)
                continue;
            Runs.fetch_add(1);
            for (std::uint32_t Index = 1; Index < Read; ++Index)
                if (Out[Index] != Out[Index - 1] + 1.0)
                {
                    BrokenRuns.fetch_add(1);
                    // One fault is enough for this read, so a broken run counts once.
                    break;
                }
        }
    };
    std::thread Partial(Reader, false);
    std::thread Exact(Reader, true);
    std::thread Mover([&] {
        // Without moves the condition is false at once and the thread ends, so the joins below are
        // the same in both variants.
        for (std::uint32_t Round = 0; Moves && !Done.load(); ++Round)
        {
            // Multiples of 16 are also multiples of 8, so the reset has to be tested first. Rounds
            // 0 and 16 reset, rounds 8 and 24 unread half the ring.
            if (Round % 16 == 0)
                Data.ResetValues();
            else if (Round % 8 == 0)
                Data.UnreadValues(Capacity / 2);
            std::this_thread::yield();
        }
    });
    // Past the planned blocks the writer goes on until a read got a run, within a bound.
    for (std::uint32_t Block = 0; Block < BlockCount || (Runs.load() == 0 && Block < 20 * BlockCount); ++Block)
        Feed(CountingBlock(Block * PerBlock, PerBlock));
    Done.store(true);
    Partial.join();
    Exact.join();
    Mover.join();
    EXPECT_GT(Runs.load(), 0);
    EXPECT_EQ(BrokenRuns.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Moves, SignalDataReaders, testing::Bool(), [](const testing::TestParamInfo<bool>& Info) {
    return Info.param ? "UnreadAndReset" : "ReadsOnly";
});

// Each ring keeps its own read position and overrun: a block that lands between a values read and
// its timestamps read can overrun the timestamps ring alone, whose overrun read then empties it while
// values are still unread.
TEST_F(SignalDataTest, BlockBetweenPairedReadsOverrunsTheTimestampsRingAlone)
{
    Start(DataMeta("little", "V", "u32"));
    const std::uint32_t Capacity = Data.GetRingBufferSize(0);
    // With 60000 elements, 59000 samples are fed and their values read. The next 5000 make 64000
    // unread timestamps, too many for that ring, while the values ring holds just 5000.
    const std::uint32_t First = Capacity - 1000;
    std::vector<double> Out(Capacity);
    std::uint32_t Read = 0;
    Feed(Bytes(4 * First, 0));
    ASSERT_EQ(Stream::Ok, Data.ReadValues(Out.data(), First, true, Read, 0));
    Feed(Bytes(4 * 5000, 0));  // passes the timestamps read position, not the values one
    // The overrun is reported once and drops what was unread in this ring, so the last read finds
    // no timestamps although the values read in between succeeds.
    EXPECT_EQ(Stream::SignalDataBufferOverrun, Data.ReadTimestamps(Out.data(), First, true, Read, 0));
    EXPECT_EQ(Stream::Ok, Data.ReadValues(Out.data(), First, true, Read, 0));
    EXPECT_EQ(5000u, Read);
    EXPECT_EQ(Stream::SignalDataNotAvailable, Data.ReadTimestamps(Out.data(), Read, true, Read, 0));
}

TEST_F(SignalDataTest, GridWithoutRemainderStartsAtStartTime)
{
    Start(DataMeta("big", "V", "u32"));
    Feed(Bytes(10, 0));
    EXPECT_EQ(2u, Values().size()) << "bytes after the last whole record are ignored";
    // The 2 bytes left from the block before are not kept: joined with these 3 they would make a
    // third record, yet Count stays at 2.
    Feed(Bytes(3, 0));
    EXPECT_EQ(2u, Data.Count);
    // No timestamp has been read so far, so there is nothing to give back and the ring must still
    // yield exactly two.
    Data.UnreadTimestamps(2);
    const std::vector<double> Stamps = Timestamps();
    ASSERT_EQ(2u, Stamps.size());
    EXPECT_EQ(100.0, Stamps[0]);
    EXPECT_EQ(100.0 + 4294967 / 4294967296.0, Stamps[1]);
}

TEST_F(SignalDataTest, WithoutDataBlocksAdvanceButWriteNothing)
{
    Start(DataMeta("big", "V", "u32"), true);
    Data.HasData = false;
    Feed(Bytes(4 * 5, 0));
    EXPECT_EQ(5u, Data.Count);
    // The first of five samples lies at the start, so the last one is 4 ticks later.
    EXPECT_EQ((std::uint64_t{100} << 32) + 4 * 4294967u, Data.LastTimestamp.Fixed);
    Data.HasData = true;
    EXPECT_EQ(0u, Data.GetValuesFillLevel());
    Feed(Bytes{0, 0, 0, 9});
    EXPECT_EQ(std::vector<double>{9.0}, Values());
    // The first written sample is number 5 of the grid, so skipped blocks take up time although
    // they leave no values.
    EXPECT_EQ(std::vector<std::uint64_t>{(std::uint64_t{100} << 32) + 5 * 4294967u}, NtpTimestamps());
}

TEST_F(SignalDataTest, TimedValuesBeforeFirstTimestampAreDropped)
{
    Start(DataMeta("big", "TV", "u32", kNtpTime8));
    // Start() set this to 100 s; 12 s puts the records at 10 and 11 s before the limit and those
    // at 12 and 13 s within it.
    Data.FirstTimestamp = NtpTime{std::uint64_t{12} << 32, 0};
    const Bytes Early{0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 2};
    Feed(Early);
    EXPECT_TRUE(Values().empty());
    Bytes Mixed = Early;
    const Bytes Late{0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 4};
    Mixed.insert(Mixed.end(), Late.begin(), Late.end());
    Feed(Mixed);
    EXPECT_EQ((std::vector<double>{3, 4}), Values());
    // A record exactly at the limit is kept, and dropped records leave no timestamps behind, so
    // both rings stay in step.
    EXPECT_EQ((std::vector<double>{12, 13}), Timestamps());
}

TEST_F(SignalDataTest, TimedValuesCarryTheAdjustment)
{
    Data.Adjustment = NtpTime::FromSeconds(1000);
    Start(DataMeta("little", "TV", "s32", kNtpTime8), true);
    // Replaces the limit set by Start(), which would otherwise drop a record this early.
    Data.FirstTimestamp = NtpTime{1, 0};
    Feed(Bytes{5, 0, 0, 0, 0, 0, 0, 0x40, 0xFB, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(std::vector<double>{-5.0}, Values());
    // The record says 5.25 s, as 0x40000000 is a quarter of 2^32, and the adjustment adds 1000 s.
    // The value FB FF FF FF is -5 in little-endian s32.
    EXPECT_EQ(std::vector<std::uint64_t>{(std::uint64_t{1005} << 32) + 0x40000000u}, NtpTimestamps());
}

TEST_F(SignalDataTest, AsynchronousSignalWithoutGroupWritesEveryRecord)
{
    Meta("data", DataMeta("big", "TV", "u32", kNtpTime8));
    // All ones in StartTime and SampleTick mean that neither is known, as for a signal without a
    // rate. They must not be used as a time limit, or this record at 1 s would be dropped.
    Data.StartTime = NtpTime{~std::uint64_t{0}, ~0u};
    Data.SampleTick = Data.StartTime;
    Data.CreateValuesRingBuffer(0);
    Data.CreateTimestampsRingBuffer(0);
    Data.HasData = true;
    Feed(Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7});
    EXPECT_EQ(std::vector<double>{7.0}, Values());
}

// A grouped signal without a rate of its own: 1000 Hz grid from 10 s.
class GroupedSignalTest : public SignalDataTest
{
protected:
    void SetUp() override
    {
        Data.GroupsInUse = true;
        Data.SampleTick = NtpTime{4294967, 0};
        Data.RateSet = true;
        Data.StartTime = NtpTime::FromSeconds(10);
    }

    // Kept apart from SetUp so that a test can set its data format before the rings are made and
    // data is admitted.
    void Admit()
    {
        Data.CreateValuesRingBuffer(0);
        Data.CreateTimestampsRingBuffer(0);
        Data.HasData = true;
        Data.FirstTimestamp = Data.StartTime;
    }

    // Builds a big-endian "TV" record, 8 bytes of time and then 4 of value. The cast to unsigned
    // makes the shifts well defined for negative values: -5 gives FF FF FF FB.
    static Bytes Record(std::uint64_t Fixed, std::int32_t Value)
    {
        Bytes Out;
        for (int Shift = 56; Shift >= 0; Shift -= 8)
            Out.push_back(static_cast<unsigned char>(Fixed >> Shift));
        for (int Shift = 24; Shift >= 0; Shift -= 8)
            Out.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(Value) >> Shift));
        return Out;
    }
};

TEST_F(GroupedSignalTest, ValuesAreHeldUntilTheNextGridSample)
{
    Meta("data", DataMeta("big", "TV", "s32", kNtpTime8));
    Admit();
    const std::uint64_t Start = Data.StartTime.Fixed;
    const std::uint64_t Tick = Data.SampleTick.Fixed;
    Feed(Record(Start, 7));
    // The first record only sets the held value; a sample is written once time has moved on by a
    // whole tick.
    EXPECT_TRUE(Values().empty());
    Feed(Record(Start + Tick * 7 / 2, 8));
    // Three and a half ticks contain three whole ones, so the old value 7 is written three times
    // and 8 is held from then on.
    EXPECT_EQ((std::vector<double>{7, 7, 7}), Values());
    Feed(Record(Start, 9));
    EXPECT_TRUE(Values().empty()) << "a declining time yields no sample";
    // The late record produced no samples, yet its value did replace 8 as the held one.
    Data.GenerateMissingMeasurements(2);
    EXPECT_EQ((std::vector<double>{9, 9}), Values());
}

TEST_F(GroupedSignalTest, HeldValueFollowsAChangedValueType)
{
    Meta("data", DataMeta("big", "TV", "s32", kNtpTime8));
    Admit();
    // Half a tick is too short for a sample, so -5 is still only held when the format changes.
    Feed(Record(Data.StartTime.Fixed + Data.SampleTick.Fixed / 2, -5));
    // The held value must be converted to the new type and not just kept as bits: the s32 pattern
    // of -5 read as real64 would be a different number.
    Meta("data", DataMeta("big", "TV", "real64", kNtpTime8));
    Data.GenerateMissingMeasurements(1);
    EXPECT_EQ(std::vector<double>{-5.0}, Values());
}

TEST_F(GroupedSignalTest, JumpFarAheadGeneratesOnlyWhatTheRingHolds)
{
    Meta("data", DataMeta("big", "TV", "u32", kNtpTime8));
    Admit();
    Feed(Record(Data.StartTime.Fixed, 1));
    // The jump spans about 4 * 10^12 ticks, more than a 32-bit count can express, so the number of
    // samples is capped at 0xFFFFFFFF.
    Feed(Record(~std::uint64_t{0} - 1, 2));
    EXPECT_EQ(0xFFFFFFFFu, Data.Count);
    // The first sample lies at the start time, so the last of 0xFFFFFFFF samples is 0xFFFFFFFE
    // ticks later.
    EXPECT_EQ(Data.StartTime.Fixed + 0xFFFFFFFEu * Data.SampleTick.Fixed, Data.LastTimestamp.Fixed);
    const std::vector<double> Stamps = Timestamps(60000);
    // The ring has 60000 elements and keeps one free, hence 59999.
    ASSERT_EQ(59999u, Stamps.size()) << "a ring's worth of the newest samples";
    EXPECT_EQ(Data.LastTimestamp.ToSeconds(), Stamps.back());
    // The whole gap is filled with the value held before the jump; 2 is held only afterwards.
    EXPECT_EQ(std::vector<double>(59999, 1.0), Values(60000));
}

struct EncodeCase
{
    const char* Type;
    double Initial;
    double Held;
};

TEST_F(GroupedSignalTest, InitialValueIsHeldInTheRawFormOfItsType)
{
    // Integer types cut off the fraction, so -7.9 becomes -7. In u32, -1 wraps to 4294967295. For
    // u64, 1e19 is below 2^64, about 1.8e19, and is kept, while 2e19 lies above it and gives 2^63.
    // In real32, 3e20 is rounded to the nearest float and 1e300 becomes infinity.
    const EncodeCase Cases[] = {
        {"u32", 3e20, 0.0},
        {"s32", 3e20, -2147483648.0},
        {"u64", 3e20, 9223372036854775808.0},
        {"s64", 3e20, -9223372036854775808.0},
        {"real32", 3e20, static_cast<double>(3e20f)},
        {"real64", 3e20, 3e20},
        {"u64", -1.0, 18446744073709551616.0},
        {"u64", 1e19, 1e19},
        {"u64", 2e19, 9223372036854775808.0},
        {"u32", -1.0, 4294967295.0},
        {"s32", -3000000000.0, -2147483648.0},
        {"s32", -7.9, -7.0},
        {"real32", 1e300, std::numeric_limits<double>::infinity()},
        {"real32", -1e300, -std::numeric_limits<double>::infinity()},
    };
    for (const EncodeCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Type) + " " + std::to_string(Case.Initial));
        // A new object per case, so neither the held value nor the format of one row can reach the
        // next.
        CSignalData Fresh("Sig", nullptr);
        Fresh.GroupsInUse = true;
        Fresh.SampleTick = NtpTime{4294967, 0};
        Fresh.StartTime = NtpTime::FromSeconds(10);
        // std::to_string writes doubles without an exponent and with six decimals, so 3e20 arrives
        // as a long plain number.
        Fresh.ProcessDataMetaInfo(ParseJson(
            DataMeta("big", "TV", Case.Type, kNtpTime8 + ",\"initialValue\":" + std::to_string(Case.Initial))));
        Fresh.CreateValuesRingBuffer(0);
        Fresh.HasData = true;
        Fresh.FirstTimestamp = Fresh.StartTime;
        // Takes the initial value over as the held one; no record is fed, so the generated sample
        // can only come from here.
        Fresh.InitCurrentValue();
        Fresh.GenerateMissingMeasurements(1);
        double Value = 0;
        std::uint32_t Read = 0;
        ASSERT_EQ(Stream::Ok, Fresh.ReadValues(&Value, 1, true, Read, 0));
        EXPECT_EQ(Case.Held, Value);
    }
}

TEST_F(SignalDataTest, CanRawFrameIsStoredAsThreeValues)
{
    Meta("data", DataMeta("big", "V", "CanRaw", kNtpTime8));
    Data.SampleTick = Data.StartTime = NtpTime{~std::uint64_t{0}, ~0u};
    Data.CreateValuesRingBuffer(0);
    Data.HasData = true;
    // The frame is 8 bytes of time for 2.5 s, 4 of identifier, one length byte of 12, then the
    // payload.
    Bytes Frame{0, 0, 0, 2, 0x80, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 12};
    for (unsigned char Byte = 1; Byte <= 12; ++Byte)
        Frame.push_back(Byte);
    Feed(Frame);
    const std::vector<double> Read = Values();
    ASSERT_EQ(3u, Read.size());
    EXPECT_EQ(2.5, Read[0]);
    // The second value carries integers in the bits of a double: the length in the upper word and
    // the identifier in the lower. Its numeric value means nothing, so the bits are compared.
    EXPECT_EQ((std::uint64_t{12} << 32) | 0x12345678u, Stream::CValueCodec::DoubleToBits(Read[1]));
    // Only the first 8 of the 12 payload bytes are stored, with the first byte lowest.
    EXPECT_EQ(0x0807060504030201u, Stream::CValueCodec::DoubleToBits(Read[2]));

    // Cuts the frame down to its 13 header bytes with a length of 0. The payload value must then
    // be 0 and not keep bytes of the earlier frame.
    Frame.resize(13);
    Frame[12] = 0;
    Feed(Frame);
    EXPECT_EQ(0u, Stream::CValueCodec::DoubleToBits(Values().at(2)));
}

TEST_F(SignalDataTest, ShortBlocksAreDroppedWithoutReadingPastThem)
{
    struct Case
    {
        const char* Format;
        Bytes Block;
    };
    // The first row announces 8 payload bytes but carries 2, and the second ends within its
    // header. The third and fourth are long enough for their layout but have a time of only 2
    // bytes, which is not taken either. The "TB" rows are 3 and 12 bytes long and write nothing.
    const Case Cases[] = {
        {R"({"endian":"big","pattern":"V","valueType":"CanRaw","time":{"type":"ntp","size":8}})",
         {0, 0, 0, 2, 0, 0, 0, 0, 1, 2, 3, 4, 8, 1, 2}},
        {R"({"endian":"big","pattern":"V","valueType":"CanRaw","time":{"type":"ntp","size":8}})", {0, 0, 0, 2, 0}},
        {R"({"endian":"big","pattern":"V","valueType":"CanRaw","time":{"type":"ntp","size":2}})",
         {0, 0, 1, 2, 3, 4, 0}},
        {R"({"endian":"big","pattern":"TV","valueType":"u32","time":{"type":"ntp","size":2}})", {0, 1, 0, 0, 0, 7}},
        {R"({"endian":"big","pattern":"TB","valueType":"u32","time":{"type":"ntp","size":8}})", {0, 0, 0}},
        {R"({"endian":"big","pattern":"TB","valueType":"u32","time":{"type":"ntp","size":8}})",
         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7}},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Format);
        CSignalData Fresh("Sig", nullptr);
        Fresh.ProcessDataMetaInfo(ParseJson(C.Format));
        Fresh.SampleTick = Fresh.StartTime = NtpTime{~std::uint64_t{0}, ~0u};
        Fresh.CreateValuesRingBuffer(0);
        Fresh.CreateTimestampsRingBuffer(0);
        Fresh.HasData = true;
        // Exact-size copies so that AddressSanitizer sees any read past the block.
        const std::unique_ptr<char[]> Block(new char[C.Block.size()]);
        std::copy(C.Block.begin(), C.Block.end(), Block.get());
        Fresh.ProcessMeasurements(Block.get(), static_cast<std::uint32_t>(C.Block.size()));
        EXPECT_EQ(0u, Fresh.GetValuesFillLevel());
        // Count must stay 0 as well, since a dropped block must not move the grid on.
        EXPECT_EQ(0u, Fresh.Count);
    }
}

TEST_F(SignalDataTest, IncompleteFormatNeverDividesByZero)
{
    // The exception leaves a format that is only partly set. The signal remains usable, so the
    // next block must be ignored without a division by a record size of zero.
    EXPECT_THROW(Meta("data", R"({"endian":"big","pattern":"V","valueType":"u32","time":{"type":"x"}})"),
                 std::runtime_error);
    Data.SampleTick = Data.StartTime = NtpTime{~std::uint64_t{0}, ~0u};
    Data.CreateValuesRingBuffer(0);
    Data.HasData = true;
    Feed(Bytes(8, 1));
    EXPECT_EQ(0u, Data.GetValuesFillLevel());
    Meta("data", DataMeta("big", "V", "CanRaw"));
    // Tries the other branch as well: a CanRaw format without a time object on a signal marked as
    // having its rate from the stream.
    Data.RateFromStream = true;
    Feed(Bytes(8, 1));
    EXPECT_EQ(0u, Data.GetValuesFillLevel());
}

struct RejectCase
{
    const char* Method;
    const char* Params;
    const char* Text;
};

TEST_F(SignalDataTest, RejectedMetaInformationRaisesItsText)
{
    // With 3 samples and 2 units, the tick is 2 / 3 = 0 in whole units and is refused, shown in
    // the text as Fixed.SubFraction. A "time" of null counts as missing, like an absent one.
    const RejectCase Cases[] = {
        {"time", R"({})", "Missing time stamp object"},
        {"time", R"({"stamp":{"type":"NTP"}})", "Unknown or missing time object type"},
        {"signalRate", R"({"delta":{"type":"ntp","fraction":1000}})", "Invalid or missing signal rate samples value"},
        {"signalRate", R"({"samples":0,"delta":{"type":"ntp"}})", "Invalid or missing signal rate samples value"},
        {"signalRate", R"({"samples":2})", "Missing signal rate delta object"},
        {"signalRate", R"({"samples":3,"delta":{"type":"ntp","fraction":2}})", "Invalid signal rate (SampleTick: 0.0)"},
        {"data", R"({"endian":"middle"})", "Unknown or missing data endian value"},
        {"data", R"({"endian":"big","pattern":"VT"})", "Unknown or missing data pattern value"},
        {"data", R"({"endian":"big","pattern":"V","valueType":"u16"})", "Unknown or missing data value type"},
        {"data", R"({"endian":"big","pattern":"V","valueType":"u32","timeStamp":{"type":"utc"}})",
         "Unknown or missing data time stamp type"},
        {"data", R"({"endian":"big","pattern":"V","valueType":"u32","timeStamp":{"type":"ntp"}})",
         "Invalid or missing data time stamp size"},
        {"data", R"({"endian":"big","pattern":"V","valueType":"u32","time":{"type":"utc"}})",
         "Unknown or missing data time type"},
        {"data", R"({"endian":"big","pattern":"V","valueType":"u32","time":{"type":"ntp","size":0}})",
         "Invalid or missing data time size"},
        {"data", R"({"endian":"big","pattern":"TV","valueType":"u32"})", "Missing data time or time stamp object"},
        {"data", R"({"endian":"big","pattern":"TB","valueType":"u32","time":null})",
         "Missing data time or time stamp object"},
    };
    for (const RejectCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Params);
        CSignalData Fresh("Sig", nullptr);
        try
        {
            const Json::Value Params = ParseJson(Case.Params);
            const std::string Method = Case.Method;
            if (Method == "time")
                Fresh.ProcessTimeMetaInfo(Params);
            else if (Method == "signalRate")
                Fresh.ProcessSignalRateMetaInfo(Params);
            else
                Fresh.ProcessDataMetaInfo(Params);
            // Reached only if the handler did not throw. An exception of another type is not
            // caught here and fails the test too.
            ADD_FAILURE() << "accepted";
        }
        catch (const std::runtime_error& Error)
        {
            EXPECT_STREQ(Case.Text, Error.what());
        }
    }
}

TEST_F(SignalDataTest, TimeStampObjectIsPreferredOverTime)
{
    // The "time" object has an invalid type on purpose: no exception shows that it is not even
    // checked when "timeStamp" is present.
    Meta(
        "data",
        R"({"endian":"big","pattern":"TV","valueType":"u32","timeStamp":{"type":"ntp","size":8},"time":{"type":"x"}})");
    Data.SampleTick = Data.StartTime = NtpTime{~std::uint64_t{0}, ~0u};
    Data.CreateValuesRingBuffer(0);
    Data.HasData = true;
    Feed(Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4});
    EXPECT_EQ(std::vector<double>{4.0}, Values());
}

TEST_F(SignalDataTest, StartTimeIsSetOnceAndGuarded)
{
    // A start time that did not come from the stream is replaced without complaint, and Count goes
    // back to 0 with it.
    Data.StartTime = NtpTime::FromSeconds(5);
    Data.Count = 9;
    Meta("time", R"({"stamp":{"type":"ntp","seconds":100,"subFraction":1}})");
    EXPECT_EQ((NtpTime{std::uint64_t{100} << 32, 1}), Data.StartTime);
    EXPECT_EQ(0u, Data.Count);
    // The same stamp again is accepted; only a different one counts as a resynchronization.
    Meta("time", R"({"stamp":{"type":"ntp","seconds":100,"subFraction":1}})");
    try
    {
        // Differs by a single unit of 2^-64 s, so the comparison has no tolerance. In the text
        // below, 429496729600 is 100 * 2^32.
        Meta("time", R"({"stamp":{"type":"ntp","seconds":100,"subFraction":2}})");
        ADD_FAILURE() << "accepted";
    }
    catch (const std::runtime_error& Error)
    {
        EXPECT_STREQ("Signal time resynchronization (StartTime: 429496729600.2 SetpointStartTime: 429496729600.1)",
                     Error.what());
    }
    Data.AllowResync = true;
    Meta("time", R"({"stamp":{"type":"ntp","seconds":101}})");
    // Allowing a resync suppresses the exception but does not move the start time.
    EXPECT_EQ((NtpTime{std::uint64_t{100} << 32, 1}), Data.StartTime);
}

TEST_F(SignalDataTest, SignalRateSetsTheTickAndRejectsAChangedRate)
{
    Meta("signalRate", R"({"samples":1,"delta":{"type":"ntp","fraction":4294967,"subFraction":7}})");
    EXPECT_EQ((NtpTime{4294967, 7}), Data.SampleTick);
    EXPECT_EQ(1000.0, Data.GetSampleRate());
    // The same rate told with two samples: 8589935 / 2 is 4294967 with 1 left over, and the
    // sub-fraction goes into the remainder. The tick differs from the earlier one only in its
    // sub-fraction, which is not taken for a change of rate.
    Meta("signalRate", R"({"samples":2,"delta":{"type":"ntp","fraction":8589935,"subFraction":7}})");
    EXPECT_EQ((NtpTime{4294967, 0}), Data.SampleTick);
    EXPECT_EQ((NtpTime{1, 7}), Data.Remainder);
    try
    {
        Meta("signalRate", R"({"samples":1,"delta":{"type":"ntp","fraction":2147483}})");
        ADD_FAILURE() << "accepted";
    }
    catch (const std::runtime_error& Error)
    {
        EXPECT_STREQ("Signal rate or signal rate domain don't match (SampleTick: 2147483.0 SetpointSampleTick: "
                     "4294967.0)",
                     Error.what());
    }
    // The exception comes after the new tick is stored, so a caller that catches it goes on with
    // 2000 Hz and not with the old rate.
    EXPECT_EQ(2000.0, Data.GetSampleRate()) << "the new rate stays";
    CSignalData Slow("Sig", nullptr);
    Slow.ProcessSignalRateMetaInfo(ParseJson(R"({"samples":1,"delta":{"type":"ntp","seconds":2}})"));
    EXPECT_EQ(0.5, Slow.GetSampleRate());
}

TEST(SignalDataRate, RingSizeFollowsTheRateAndTheMinimumDuration)
{
    struct Case
    {
        const char* Delta;
        std::uint32_t Duration;
        std::uint32_t Size;
    };
    // Without a duration the size depends on the rate: 30000 is 300 s at 100 Hz and 100000 is 5 s
    // at 20000 Hz. A duration replaces that choice even if it gives less, as in 2400 * 10 = 24000
    // against 60000. A tick of one unit is about 4.3 GHz and is cut to 2^28 elements.
    const Case Cases[] = {
        {R"("fraction":42949673)", 0, 30000},  // 100 Hz
        {R"("fraction":1789569)", 0, 60000},   // 2400 Hz
        {R"("fraction":214748)", 0, 100000},   // 20000 Hz
        {R"("fraction":1789569)", 10, 24000},  // 2400 Hz for 10 s
        {R"("fraction":1)", 0, 1u << 28},      // absurd rates stay bounded
        {R"("fraction":1)", 4000000000u, 1u << 28},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Delta);
        CSignalData Data("Sig", nullptr);
        Data.ProcessSignalRateMetaInfo(
            ParseJson(std::string(R"({"samples":1,"delta":{"type":"ntp",)") + C.Delta + "}}"));
        EXPECT_EQ(C.Size, Data.GetRingBufferSize(C.Duration));
    }
    CSignalData Unknown("Sig", nullptr);
    // The 10 s passed in have no effect here, because they cannot be turned into samples without a
    // rate.
    EXPECT_EQ(30000u, Unknown.GetRingBufferSize(10)) << "no known rate uses the default span";
}

TEST(SignalDataRings, CreatedOnceAndOnlyOneTimestampRing)
{
    CSignalData Data("Sig", nullptr);
    Data.NtpTimestampUsage = true;
    Data.CreateTimestampsRingBuffer(0);
    Data.CreateValuesRingBuffer(0);
    // The second call must leave the existing ring alone and neither replace it nor fail.
    Data.CreateValuesRingBuffer(0);
    EXPECT_EQ(0, Data.GetValuesPos());
    EXPECT_EQ(0, Data.GetTimestampsPos());
    double Out = 0;
    // Preset to a non-zero number to show that a failed read sets it to 0.
    std::uint32_t Read = 7;
    EXPECT_EQ(Stream::SignalDataNotAvailable, Data.ReadTimestamps(&Out, 1, true, Read, 0));
    EXPECT_EQ(0u, Read);
    // Searching by seconds needs the seconds ring, which an NTP signal does not have; -1 stands
    // for not found.
    EXPECT_EQ(-1, Data.FindTimestamp(1.0));
    Data.DeleteValuesRingBuffer();
    // A missing ring gives position -1, so it can be told from an empty one, which gives 0; the
    // fill level is 0 in both cases.
    EXPECT_EQ(-1, Data.GetValuesPos());
    EXPECT_EQ(0u, Data.GetValuesFillLevel());
}
}  // namespace
