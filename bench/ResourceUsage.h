#pragma once

#include <cstdint>

namespace Bench
{
// CPU time of the whole process or of the calling thread, and the process's peak resident memory.
class CResourceUsage
{
public:
    // User and system CPU seconds of every thread of the process.
    static double ProcessCpuSeconds();
    // User and system CPU seconds of the calling thread.
    static double ThreadCpuSeconds();
    // Resets the kernel's peak resident set mark; a later PeakResidentKiB counts from here.
    static void ResetPeakResident();
    // Peak resident set in KiB (since process start where the reset is not permitted).
    static std::uint64_t PeakResidentKiB();
};
}  // namespace Bench
