#pragma once

#include <cstdint>

namespace Json
{
class Value;
}

namespace Stream
{
// Options of a session; the system holds the global ones that new sessions start from.
struct SessionOptions
{
    // The five saved options as keys of a configuration object; NTP and resync are not saved.
    void ToJson(Json::Value& Object) const;
    // Sets the five saved options from the object's keys, an absent key to its default.
    void FromJson(const Json::Value& Object);
    // Takes the five saved options of Other; NTP and resync stay.
    void TakeSaved(const SessionOptions& Other);

    bool UseDataRateGroups = false;
    bool SynchronizeAsynchronous = false;
    bool LegacyDataRateCalculation = false;
    std::uint64_t SampleRateMultiplicator = 5;
    bool NtpTimestampUsage = false;
    bool AllowResync = false;
    std::uint32_t TimestampAdjustment = 0;
};
}  // namespace Stream
