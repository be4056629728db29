/*
 * Turns a sample rate into an integer ratio of samples to 32.32 seconds and derives sample times
 * and counts from it. Every result is computed from the start, so rounding does not add up.
 */
#include "SampleClock.h"

#include <algorithm>
#include <cmath>

namespace devsim
{
namespace
{
constexpr double FixedOne = 4294967296.0;
constexpr int MaxSeconds = 1000;
}  // namespace

SampleClock::SampleClock(double rate, std::uint32_t samples)
{
    // The negated test also catches NaN; a rejected rate keeps the default of one sample per
    // second.
    if (!(rate > 0.0) || !std::isfinite(rate))
        return;
    if (samples != 0)
    {
        m_Samples = samples;
        m_Delta = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(samples * FixedOne / rate)));
        return;
    }
    for (int seconds = 1; seconds <= MaxSeconds; ++seconds)
    {
        const double count = rate * seconds;
        const double whole = std::round(count);
        if (whole >= 1.0 && whole <= 4294967295.0 && std::fabs(count - whole) <= 1e-9 * whole)
        {
            m_Samples = static_cast<std::uint32_t>(whole);
            m_Delta = static_cast<std::uint64_t>(seconds) << 32;
            return;
        }
    }
    m_Delta = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(FixedOne / rate)));
}

std::uint64_t SampleClock::Offset(std::uint64_t k) const
{
    // The product needs 128 bits: with a delta of 2^32 it outgrows 64 bits at k = 2^32.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(k) * m_Delta / m_Samples);
}

std::uint64_t SampleClock::Due(std::chrono::nanoseconds elapsed) const
{
    if (elapsed.count() < 0 || m_Delta == 0)
        return 0;
    const unsigned __int128 elapsedFixed = (static_cast<unsigned __int128>(elapsed.count()) << 32) / 1000000000U;
    // The 1 counts sample 0, due at once: 1000 Hz gives 3 after 2.5 ms.
    return static_cast<std::uint64_t>(elapsedFixed * m_Samples / m_Delta) + 1;
}
}  // namespace devsim
