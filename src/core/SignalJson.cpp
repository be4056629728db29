#include <cmath>
#include <stdexcept>

#include <json/value.h>

#include "base/Logger.h"
#include "core/Signal.h"

namespace Stream
{
Json::Value CSignal::ToJson() const
{
    Json::Value Object(Json::objectValue);
    Object["Id"] = Id;
    Object["QelTime"] = QelTime;
    Object["Reference"] = Reference;
    Object["RingBuffersMinDuration"] = RingBuffersMinDuration.load();
    Object["RingBuffersType"] = RingBuffersType;
    // The reader refuses the text of an infinite number; null keeps the file loadable.
    if (std::isfinite(SampleRateFreq))
        Object["SampleRateFreq"] = SampleRateFreq;
    else
    {
        Object["SampleRateFreq"] = Json::Value();
        QEL_LOG_GLOBAL(WARN) << "Stream::CSignal::ToJson: SigId: " << Id << " SampleRateFreq " << SampleRateFreq
                             << " is not finite, saved as null";
    }
    Object["SampleRateMultiplicator"] = static_cast<Json::UInt>(SampleRateMultiplicator);
    return Object;
}

void CSignal::FromJson(const Json::Value& Object)
{
    Id = Object.get("Id", 0).asInt();
    QelTime = Object.get("QelTime", false).asBool();
    Reference = Object.get("Reference", "").asString();
    RingBuffersMinDuration = Object.get("RingBuffersMinDuration", 0u).asUInt();
    RingBuffersType = Object.get("RingBuffersType", 0).asInt();
    SampleRateFreq = Object.get("SampleRateFreq", 0.0).asDouble();
    SampleRateMultiplicator = Object.get("SampleRateMultiplicator", 1u).asUInt();
    if (RingBuffersType < ValuesAndTimestamps || RingBuffersType > Timestamps)
        throw std::invalid_argument("RingBuffersType " + std::to_string(RingBuffersType) + " of SigId " +
                                    std::to_string(Id) + " is not 0, 1 or 2");
}
}  // namespace Stream
