/*
 * Writes a session's options, id and devices into one JSON object and rebuilds the session from
 * such an object.
 */
#include <memory>

#include <json/value.h>

#include "api/Session.h"
#include "api/System.h"

namespace Stream
{
Json::Value CSession::ToJson() const
{
    Json::Value Object(Json::objectValue);
    Options.Get().ToJson(Object);
    Object["Id"] = m_Id;
    Json::Value& Devices = Object["Devices"] = Json::Value(Json::arrayValue);
    ForEachDevice([&Devices](CDevice& Device) { Devices.append(Device.ToJson()); });
    return Object;
}

void CSession::FromJson(const Json::Value& Object, CSystem& System)
{
    m_Id = Object.get("Id", 0).asInt();
    Options.Change([&](SessionOptions& Own) { Own.FromJson(Object); });
    // A missing list reads as a null value of size 0, so no device is added.
    const Json::Value& Devices = Object["Devices"];
    for (Json::ArrayIndex Index = 0; Index < Devices.size(); ++Index)
    {
        auto Device = std::make_shared<CDevice>(this, System.NextAsyncIo());
        // Must come before AddDevice, which files the device under the id it has by then.
        Device->FromJson(Devices[Index]);
        // The first device of an id stays; a later one is destroyed here.
        AddDevice(std::move(Device));
    }
}
}  // namespace Stream
