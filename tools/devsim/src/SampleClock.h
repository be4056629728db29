#pragma once

#include <chrono>
#include <cstdint>

namespace devsim
{
// A sample rate as "samples" samples per "delta" (32.32 seconds), and the times of its samples.
class SampleClock
{
public:
    // samples 0 derives a pair that states the rate exactly where it is a fraction with a
    // small denominator (1000 Hz: 1000 per second, 2.5 Hz: 5 per 2 seconds).
    SampleClock(double rate, std::uint32_t samples);

    std::uint32_t Samples() const { return m_Samples; }
    std::uint64_t Delta() const { return m_Delta; }
    // Time of sample k after the first, 32.32 seconds.
    std::uint64_t Offset(std::uint64_t k) const;
    // Number of samples whose time has come after `elapsed`.
    std::uint64_t Due(std::chrono::nanoseconds elapsed) const;

private:
    std::uint32_t m_Samples = 1;
    std::uint64_t m_Delta = 1ULL << 32;
};
}  // namespace devsim
