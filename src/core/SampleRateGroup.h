#pragma once

#include <cstdint>

#include "core/NtpTime.h"

namespace Stream
{
// One sample-rate group of a device data object, keyed by the members' rate key.
struct SampleRateGroup
{
    // Registered members.
    std::int32_t ReferenceCount = 0;
    // Every member has data; set once.
    bool HasData = false;
    // The group's first common timestamp; zero until HasData.
    NtpTime FirstTimestamp;
    // The group's first measurements have been discarded.
    bool GroupSynchronized = false;
    // Latest timestamp of the members with a rate from the stream.
    NtpTime LatestTimestamp;
    // Start time of the first member with a stream rate whose start differs from the device time.
    NtpTime ReferenceStart;
};
}  // namespace Stream
