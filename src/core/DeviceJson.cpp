#include <memory>

#include <json/value.h>

#include "core/Device.h"
#include "core/Signal.h"

namespace Stream
{
Json::Value CDevice::ToJson() const
{
    Json::Value Object(Json::objectValue);
    Object["IPAddr"] = m_IPAddr;
    Object["Id"] = m_Id;
    Object["QelTime"] = m_QelTime.load();
    Object["SampleRateGroups"] = m_SampleRateGroups;
    Object["SampleRateMultiplicator"] = static_cast<Json::UInt>(m_SampleRateMultiplicator);
    Json::Value& Signals = Object["Signals"] = Json::Value(Json::arrayValue);
    // Internal timestamps signals belong to one measurement; loaded, their ids would collide
    // with those of the next start.
    ForEachSignal([&Signals](CSignal& Signal) {
        if (Signal.Id >= 0)
            Signals.append(Signal.ToJson());
    });
    Object["TimestampAdjustment"] = static_cast<Json::UInt>(m_TimestampAdjustment);
    return Object;
}

void CDevice::FromJson(const Json::Value& Object)
{
    m_Id = Object.get("Id", 0).asInt();
    m_IPAddr = Object.get("IPAddr", "").asString();
    m_SampleRateMultiplicator = Object.get("SampleRateMultiplicator", 1u).asUInt();
    m_QelTime = Object.get("QelTime", false).asBool();
    m_TimestampAdjustment = Object.get("TimestampAdjustment", 0u).asUInt();
    m_SampleRateGroups = Object.get("SampleRateGroups", false).asBool();
    const Json::Value& Signals = Object["Signals"];
    for (Json::ArrayIndex Index = 0; Index < Signals.size(); ++Index)
    {
        auto Signal = std::make_unique<CSignal>();
        Signal->FromJson(Signals[Index]);
        if (Signal->Id < 0)
        {
            QEL_LOG(m_Log, WARN) << "Stream::CDevice::FromJson: DevId: " << m_Id << " SigId: " << Signal->Id
                                 << " is an internal signal id, signal skipped";
            continue;
        }
        // The table takes ownership only on success; the first signal of an id stays.
        if (AddSignal(Signal.get()) == Ok)
            Signal.release();
    }
}
}  // namespace Stream
