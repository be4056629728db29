#include "core/GridStepper.h"

namespace Stream
{
namespace
{
// Times wrap at 96 bits, as NtpTime's arithmetic does.
constexpr unsigned __int128 kMask96 = (static_cast<unsigned __int128>(1) << 96) - 1;
}  // namespace

void CGridStepper::Resume(const NtpTime& Tick, std::uint64_t Samples, const NtpTime& Remainder,
                          const NtpTime& Start, const NtpTime& Last, std::uint64_t Count)
{
    const bool SameRate = m_RateSet && Tick == m_Tick && Samples == m_Samples && Remainder == m_Remainder;
    if (!SameRate)
        SetRate(Tick, Samples, Remainder);
    if (SameRate && Count != 0 && Count == m_Count && Start == m_Start && Last == GetLast())
        return;
    m_Start = Start;
    m_Count = Count;
    SetPosition(Last, Count == 0 ? 0 : ErrorAt(Last));
}

// Samples 0 or above 32 bits, a zero tick, or a delta of 2^32 s and more: whole ticks, the
// remainder ignored.
void CGridStepper::SetRate(const NtpTime& Tick, std::uint64_t Samples, const NtpTime& Remainder)
{
    m_RateSet = true;
    m_Tick = Tick;
    m_Samples = Samples;
    m_Remainder = Remainder;
    const Wide TickUnits = ToWide(Tick);
    const Wide Delta = Wide{Samples} * TickUnits + ToWide(Remainder);
    const bool Spread = Samples != 0 && Samples <= UINT32_MAX && TickUnits != 0 && Delta <= kMask96;
    m_N = Spread ? Samples : 1;
    m_Delta = Spread ? Delta : TickUnits;
    m_Units = m_N << 32;
    m_Step = static_cast<std::uint64_t>(m_Delta / m_Units);
    m_Rest = static_cast<std::uint64_t>(m_Delta % m_Units);
    for (std::uint32_t Step = 0; Step < kRun; ++Step)
    {
        const Wide Parts = Wide{Step + 1} * m_Rest;
        m_RunOffsets[Step] = (Step + 1) * m_Step + static_cast<std::uint64_t>(Parts / m_Units);
        m_RunCarries[Step] = m_Units - static_cast<std::uint64_t>(Parts % m_Units);
    }
}

// Time plus Error / n units of 2^-64 s.
void CGridStepper::SetPosition(const NtpTime& Time, std::uint64_t Error)
{
    m_Fixed = Time.Fixed;
    m_Part = Time.SubFraction * m_N + Error;
}

// Sample k at Start + floor(k * delta / n) has k * delta - n * (its offset) = k * delta mod n, which
// is below n; any other time is between grid samples.
std::uint64_t CGridStepper::ErrorAt(const NtpTime& Last) const
{
    if (m_N == 1)
        return 0;
    const Wide Offset = (ToWide(Last) - ToWide(m_Start)) & kMask96;
    const Wide Behind = Offset * m_N % m_Delta;
    const Wide Error = Behind == 0 ? 0 : m_Delta - Behind;
    return Error < m_N ? static_cast<std::uint64_t>(Error) : 0;
}

void CGridStepper::Advance(std::uint64_t Steps)
{
    if (Steps == 0)
        return;
    if (m_Count == 0)
    {
        SetPosition(m_Start, 0);
        m_Count = 1;
        --Steps;
    }
    const Wide Parts = m_Part + Wide{Steps} * m_Rest;
    m_Fixed += Steps * m_Step + static_cast<std::uint64_t>(Parts / m_Units);
    m_Part = static_cast<std::uint64_t>(Parts % m_Units);
    m_Count += Steps;
}

NtpTime CGridStepper::PeekNext() const
{
    if (m_Count == 0)
        return m_Start;
    const bool Carry = m_Part >= m_Units - m_Rest;
    const std::uint64_t Part = Carry ? m_Part - (m_Units - m_Rest) : m_Part + m_Rest;
    return NtpTime{m_Fixed + m_Step + Carry, static_cast<std::uint32_t>(Part / m_N)};
}

// The largest m whose sample, m_Fixed * 2^32 + (m_Part + m * delta) / n units of 2^-64 s, is at
// or before Until.
std::uint32_t CGridStepper::CountStepsUntil(const NtpTime& Until) const
{
    if (m_Tick.Fixed == 0 || m_Delta == 0)
        return 0;
    const Wide Span = (ToWide(Until) - (Wide{m_Fixed} << 32)) & kMask96;
    const Wide Steps = ((Span + 1) * m_N - m_Part - 1) / m_Delta;
    return Steps > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(Steps);
}

NtpTime CGridStepper::GetLast() const
{
    return NtpTime{m_Fixed, static_cast<std::uint32_t>(m_Part / m_N)};
}
}  // namespace Stream
