#pragma once

#include <cstdint>

namespace Bench
{
// CPU time of the whole process (all threads) and its peak resident memory.
class CResourceUsage
{
public:
    // Starts a measurement: remembers the CPU time and resets the peak memory mark.
    void Begin();
    double CpuSecondsSinceBegin() const;
    // Peak resident set since Begin in KiB (since process start where the reset is not permitted).
    static std::uint64_t PeakResidentKiB();

private:
    static double CpuSeconds();

    double CpuAtBegin = 0.0;
};
}  // namespace Bench
