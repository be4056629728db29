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
    static std::uint64_t FixedOf(Wide Time) { return static_cast<std::uint64_t>(Time >> 32); }
    static void Store(double& Out, std::uint64_t Fixed) { Out = FixedToSeconds(Fixed); }
    static void Store(std::uint64_t& Out, std::uint64_t Fixed) { Out = Fixed; }

    void SetRate(const NtpTime& Tick, std::uint64_t Samples, const NtpTime& Remainder);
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
    // The rate in units of 2^-64 s: delta, its whole share of one sample and what is left of it.
    std::uint64_t m_N = 1;
    Wide m_Delta = 0;
    Wide m_Step = 0;
    std::uint64_t m_Rest = 0;
    // Every step adds the same whole units of 2^-32 s.
    bool m_Whole = false;
    // Position: the last sample's time and k * delta mod Samples of it.
    NtpTime m_Start;
    Wide m_Time = 0;
    std::uint64_t m_Error = 0;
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
        m_Time = ToWide(m_Start);
        m_Error = 0;
        m_Count = 1;
        Store(Out[0], m_Start.Fixed);
        Head = 1;
    }
    if (m_Whole)
        FillWhole(Out + Head, Records - Head);
    else
        FillSpread(Out + Head, Records - Head);
    m_Count += Records - Head;
}

// Out[i] = Last + (i + 1) * Tick on the Fixed parts, a plain induction the compiler vectorises.
template <typename Stamp>
void CGridStepper::FillWhole(Stamp* Out, std::uint32_t Records)
{
    const std::uint64_t Tick = FixedOf(m_Step);
    std::uint64_t Fixed = FixedOf(m_Time);
    for (std::uint32_t Index = 0; Index < Records; ++Index)
    {
        Fixed += Tick;
        Store(Out[Index], Fixed);
    }
    m_Time = (Wide{Fixed} << 32) | static_cast<std::uint32_t>(m_Time);
}

template <typename Stamp>
void CGridStepper::FillSpread(Stamp* Out, std::uint32_t Records)
{
    const Wide Step = m_Step;
    const std::uint64_t Rest = m_Rest;
    const std::uint64_t Gap = m_N - m_Rest;
    Wide Time = m_Time;
    std::uint64_t Error = m_Error;
    for (std::uint32_t Index = 0; Index < Records; ++Index)
    {
        const bool Carry = Error >= Gap;
        Error = Carry ? Error - Gap : Error + Rest;
        Time += Step + Carry;
        Store(Out[Index], FixedOf(Time));
    }
    m_Time = Time;
    m_Error = Error;
}
}  // namespace Stream
