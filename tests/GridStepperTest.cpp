#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/GridStepper.h"

namespace
{
using Stream::CGridStepper;
using Stream::NtpTime;

// 2400 Hz as 3 samples per 1/800 s: 5368709 units of 2^-32 s per delta.
constexpr std::uint64_t kDelta = 5368709;
const NtpTime kStart{std::uint64_t{7} << 32, 0};

// Sample k of that grid: 7 s + floor(k * delta / 3) to the unit of 2^-64 s.
NtpTime Sample(std::uint64_t K)
{
    const unsigned __int128 Offset = (static_cast<unsigned __int128>(K * kDelta) << 32) / 3;
    return kStart + NtpTime{static_cast<std::uint64_t>(Offset >> 32), static_cast<std::uint32_t>(Offset)};
}

CGridStepper ThreeSamplesPerDelta(const NtpTime& Last, std::uint64_t Count)
{
    CGridStepper Grid;
    Grid.Resume(NtpTime{kDelta / 3, 0}, 3, NtpTime{kDelta % 3, 0}, kStart, Last, Count);
    return Grid;
}

struct CountCase
{
    const char* Name;
    NtpTime Tick;
    NtpTime Last;
    NtpTime Until;
    std::uint32_t Steps;
};

TEST(GridStepper, CountsTheStepsWhoseSamplesStayAtOrBeforeATime)
{
    const NtpTime Tick{100, 0};
    const NtpTime Behind{1000 + (std::uint64_t{1} << 32) * 100, 0};
    const CountCase Cases[] = {
        {"TwoAndAHalfTicks", Tick, {1000, 0}, {1250, 0}, 2},
        {"BelowOneTick", Tick, {1000, 0}, {1099, 0}, 0},
        {"SubFractionBorrows", Tick, {1000, 1}, {1100, 0}, 0},
        {"TickBelowOneUnit", {0, 5}, {1000, 0}, {1500, 0}, 0},
        // 2^32 ticks behind: the low 32 bits would be 0 and the member would never move on.
        {"SaturatesAt32Bits", Tick, {1000, 0}, Behind, UINT32_MAX},
        {"SaturatesBeyond", Tick, {1000, 0}, Behind + Tick, UINT32_MAX},
    };
    for (const CountCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        CGridStepper Grid;
        Grid.Resume(Case.Tick, 1, NtpTime{}, Case.Last, Case.Last, 1);
        EXPECT_EQ(Case.Steps, Grid.CountStepsUntil(Case.Until));
    }
}

TEST(GridStepper, CountsOnTheSpreadGrid)
{
    // From sample 1: samples 2, 3 and 4 lie a third, two thirds and all of the delta on.
    const CGridStepper Grid = ThreeSamplesPerDelta(Sample(1), 2);
    EXPECT_EQ(0u, Grid.CountStepsUntil(Sample(2) - NtpTime{0, 1}));
    EXPECT_EQ(1u, Grid.CountStepsUntil(Sample(2)));
    EXPECT_EQ(2u, Grid.CountStepsUntil(Sample(3)));
    EXPECT_EQ(2u, Grid.CountStepsUntil(Sample(4) - NtpTime{0, 1}));
    EXPECT_EQ(3u, Grid.CountStepsUntil(Sample(4)));
    EXPECT_EQ(3000u, Grid.CountStepsUntil(Sample(3001)));
}

// A position moved onto a grid sample takes up that sample's phase; one between samples starts
// a new run of three there.
TEST(GridStepper, TakesUpAMovedPositionAtItsPhase)
{
    for (std::uint64_t K = 0; K < 7; ++K)
    {
        SCOPED_TRACE(K);
        CGridStepper Grid = ThreeSamplesPerDelta(Sample(K), 1);
        std::vector<std::uint64_t> Out(6);
        Grid.Fill(Out.data(), 6);
        for (std::uint64_t Step = 0; Step < 6; ++Step)
            EXPECT_EQ(Sample(K + Step + 1).Fixed, Out[Step]) << "step " << Step;
    }
    const NtpTime Between{Sample(4).Fixed + 5, 0};
    CGridStepper Grid = ThreeSamplesPerDelta(Between, 9);
    std::vector<std::uint64_t> Out(3);
    Grid.Fill(Out.data(), 3);
    EXPECT_EQ(Between.Fixed + kDelta, Out[2]);
}

TEST(GridStepper, AdvancingMatchesFilling)
{
    for (const std::uint64_t Steps : {1u, 2u, 3u, 4u, 1000u, 1000001u})
    {
        SCOPED_TRACE(Steps);
        CGridStepper Filled = ThreeSamplesPerDelta(kStart, 0);
        std::vector<double> Out(Steps);
        Filled.Fill(Out.data(), static_cast<std::uint32_t>(Steps));
        CGridStepper Advanced = ThreeSamplesPerDelta(kStart, 0);
        Advanced.Advance(Steps);
        EXPECT_EQ(Filled.GetLast(), Advanced.GetLast());
        EXPECT_EQ(Sample(Steps - 1), Advanced.GetLast());
        EXPECT_EQ(Steps, Advanced.GetCount());
        EXPECT_EQ(Sample(Steps), Advanced.PeekNext());
    }
}
}  // namespace
