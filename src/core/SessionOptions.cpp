/*
 * Copies the five saved options to JSON, from JSON and between two option sets. The three methods
 * must cover the same fields, and ToJson and FromJson the same keys, or an option is lost on one
 * of the paths.
 */
#include "core/SessionOptions.h"

#include <json/value.h>

namespace Stream
{
void SessionOptions::ToJson(Json::Value& Object) const
{
    // This key and the next differ from their fields' names; configuration objects depend on the
    // key text.
    Object["QelTime"] = LegacyDataRateCalculation;
    Object["SampleRateGroups"] = UseDataRateGroups;
    Object["SampleRateMultiplicator"] = static_cast<Json::UInt>(SampleRateMultiplicator);
    Object["SynchronizeAsynchronous"] = SynchronizeAsynchronous;
    Object["TimestampAdjustment"] = static_cast<Json::UInt>(TimestampAdjustment);
}

// A value that does not convert throws, and the options assigned before it keep their new values.
void SessionOptions::FromJson(const Json::Value& Object)
{
    LegacyDataRateCalculation = Object.get("QelTime", false).asBool();
    UseDataRateGroups = Object.get("SampleRateGroups", false).asBool();
    SampleRateMultiplicator = Object.get("SampleRateMultiplicator", 1u).asUInt();
    SynchronizeAsynchronous = Object.get("SynchronizeAsynchronous", false).asBool();
    TimestampAdjustment = Object.get("TimestampAdjustment", 0u).asUInt();
}

void SessionOptions::TakeSaved(const SessionOptions& Other)
{
    LegacyDataRateCalculation = Other.LegacyDataRateCalculation;
    UseDataRateGroups = Other.UseDataRateGroups;
    SampleRateMultiplicator = Other.SampleRateMultiplicator;
    SynchronizeAsynchronous = Other.SynchronizeAsynchronous;
    TimestampAdjustment = Other.TimestampAdjustment;
}
}  // namespace Stream
