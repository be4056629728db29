/*
 * Takes CPU times from getrusage and the peak resident size from the proc file system, keeping no
 * state, so callers measure an interval by subtracting two readings.
 */
#include "ResourceUsage.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace Bench
{
namespace
{
// Adds user and system time; 2 s and 500000 µs become 2.5.
double CpuSeconds(int who)
{
    rusage usage = {};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
}  // namespace

double CResourceUsage::ProcessCpuSeconds()
{
    return CpuSeconds(RUSAGE_SELF);
}

double CResourceUsage::ThreadCpuSeconds()
{
    // Both readings of an interval must come from the same thread.
    return CpuSeconds(RUSAGE_THREAD);
}

void CResourceUsage::ResetPeakResident()
{
    // Writing 5 to clear_refs resets the kernel's peak resident set mark (VmHWM) of this process.
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::uint64_t CResourceUsage::PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmHWM:")
        {
            std::uint64_t kib = 0;
            status >> kib;
            return kib;
        }
        // Skips the rest of the line, so the next word read is a key again.
        status.ignore(4096, '\n');
    }
    // 0 means that no peak entry was found.
    return 0;
}
}  // namespace Bench
