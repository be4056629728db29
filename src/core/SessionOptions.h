#pragma once

#include <cstdint>

namespace Stream
{
// Options of a session; the system holds the global ones that new sessions start from.
struct SessionOptions
{
    bool UseDataRateGroups = false;
    bool SynchronizeAsynchronous = false;
    bool LegacyDataRateCalculation = false;
    std::uint64_t SampleRateMultiplicator = 5;
    bool NtpTimestampUsage = false;
    bool AllowResync = false;
    std::uint32_t TimestampAdjustment = 0;
};
}  // namespace Stream
