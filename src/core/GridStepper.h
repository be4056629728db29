#pragma once

#include <cstdint>

#include "core/FixedPointTime.h"
#include "core/NtpTime.h"

namespace Stream
{
// The sample grid of a rate whose Samples samples span one delta, Samples * Tick + Remainder:
// sample k lies at Start + floor(k * delta / Samples) to the unit of 2^-64 s, so every Samples
// samples span the delta exactly and no sample is off by more than one unit. Steps carry an
// error term in place of a division per sample. A time between grid samples, as a moved start
// leaves it, begins a new run of Samples samples there.
class CGridStepper
{
public:
    // Takes up the grid where a signal left it: Count samples given, the last at Last (Count 0:
    // the next one is Start). The rate and the position are kept while they stay as they were.
    void Resume(const NtpTime& Tick, std::uint64_t Samples, const NtpTime& Remainder, const NtpTime& Start,
                const NtpTime& Last, std::uint64_t Count);

    // The next Records samples, as Fixed parts or in seconds.
    template <typename Stamp>
    void Fill(Stamp* Out, std::uint32_t Records);
    // Steps over Steps samples without giving them.
    void Advance(std::uint64_t Steps);
    // The next sample, without stepping.
    NtpTime PeekNext() const;
    // Steps from the last sample whose times stay at or before Until (later than it), at most
    // UINT32_MAX; none for a tick below one unit of 2^-32 s.
    std::uint32_t CountStepsUntil(const NtpTime& Until) const;

    NtpTime GetLast() const;
    std::uint64_t GetCount() const { return m_Count; }

private:
    using Wide = unsigned __int128;

    static Wide ToWide(const NtpTime& Time) { return (Wide{Time.Fixed} << 32) | Time.SubFraction; }
    static void Store(double& Out, std::uint64_t Fixed) { Out = FixedToSeconds(Fixed); }
    static void Store(std::uint64_t& Out, std::uint64_t Fixed) { Out = Fixed; }

    void SetRate(const NtpTime& Tick, std::uint64_t Samples, const NtpTime& Remainder);
    void SetPosition(const NtpTime& Time, std::uint64_t Error);
    std::uint64_t ErrorAt(const NtpTime& Last) const;
    template <typename Stamp>
    void FillWhole(Stamp* Out, std::uint32_t Records);
    template <typename Stamp>
    void FillSpread(Stamp* Out, std::uint32_t Records);

    // The rate as given, to see whether it changed.
    bool m_RateSet = false;
    NtpTime m_Tick;
    std::uint64_t m_Samples = 0;
    NtpTime m_Remainder;
    // The rate: n, delta in units of 2^-64 s, and delta split into whole units of 2^-32 s and
    // the rest in units of 2^-32 / n s.
    std::uint64_t m_N = 1;
    Wide m_Delta = 0;
    std::uint64_t m_Step = 0;
    std::uint64_t m_Rest = 0;
    // n * 2^32: the units of 2^-32 / n s in one unit of 2^-32 s.
    std::uint64_t m_Units = 0;
    // Sample i + 1 of a run lies m_RunOffsets[i] whole units after its start, one more when the
    // start's parts reach m_RunCarries[i].
    static constexpr std::uint32_t kRun = 8;
    std::uint64_t m_RunOffsets[kRun] = {};
    std::uint64_t m_RunCarries[kRun] = {};
    // Position: the last sample's time is m_Fixed units of 2^-32 s and m_Part units of 2^-32 / n s.
    NtpTime m_Start;
    std::uint64_t m_Fixed = 0;
    std::uint64_t m_Part = 0;
    std::uint64_t m_Count = 0;
};

template <typename Stamp>
void CGridStepper::Fill(Stamp* Out, std::uint32_t Records)
{
    if (Records == 0)
        return;
    std::uint32_t Head = 0;
    if (m_Count == 0)
    {
        SetPosition(m_Start, 0);
        m_Count = 1;
        Store(Out[0], m_Fixed);
        Head = 1;
    }
    if (m_Rest == 0)
        FillWhole(Out + Head, Records - Head);
    else
        FillSpread(Out + Head, Records - Head);
    m_Count += Records - Head;
}

// Out[i] = Last + (i + 1) * Step.
template <typename Stamp>
void CGridStepper::FillWhole(Stamp* Out, std::uint32_t Records)
{
    const std::uint64_t Step = m_Step;
    std::uint64_t Fixed = m_Fixed;
    for (std::uint32_t Index = 0; Index < Records; ++Index)
    {
        Fixed += Step;
        Store(Out[Index], Fixed);
    }
    m_Fixed = Fixed;
}

// Runs of kRun samples, each sample from the run's start with its own carry test, so that only
// one carry per run is chained; single steps for the rest.
template <typename Stamp>
void CGridStepper::FillSpread(Stamp* Out, std::uint32_t Records)
{
    std::uint64_t Fixed = m_Fixed;
    std::uint64_t Part = m_Part;
    std::uint32_t Index = 0;
    for (; Index + kRun <= Records; Index += kRun)
    {
        for (std::uint32_t Step = 0; Step < kRun; ++Step)
            Store(Out[Index + Step], Fixed + m_RunOffsets[Step] + (Part >= m_RunCarries[Step]));
        const bool Carry = Part >= m_RunCarries[kRun - 1];
        Part = Carry ? Part - m_RunCarries[kRun - 1] : Part + (m_Units - m_RunCarries[kRun - 1]);
        Fixed += m_RunOffsets[kRun - 1] + Carry;
    }
    const std::uint64_t Gap = m_Units - m_Rest;
    for (; Index < Records; ++Index)
    {
        const bool Carry = Part >= Gap;
        Part = Carry ? Part - Gap : Part + m_Rest;
        Fixed += m_Step + Carry;
        Store(Out[Index], Fixed);
    }
    m_Fixed = Fixed;
    m_Part = Part;
}
}  // namespace Stream
