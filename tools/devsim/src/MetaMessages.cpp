/*
 * Builds the JSON meta messages of the stream as plain values, without sending or storing
 * anything. Each builder assembles its params and passes them to Message, which adds the method
 * name. Times pass through NtpTimeObject, so stamps and sample intervals share one form.
 */
#include "MetaMessages.h"

#include "RecordEncoder.h"

namespace devsim
{
namespace
{
// Null params are left out altogether, as in alive and unsubscribe. An empty array or object is
// not null and is still written, so a device without signals announces an empty list.
Json::Value Message(const char* method, const Json::Value& params)
{
    Json::Value message(Json::objectValue);
    message["method"] = method;
    if (!params.isNull())
        message["params"] = params;
    return message;
}

// A configured value replaces the whole description, including the port, so it can announce
// something other than the real command port.
Json::Value CommandInterfaces(const DeviceConfig& config, unsigned short commandPort)
{
    if (!config.CommandInterfaces.isNull())
        return config.CommandInterfaces;
    Json::Value http(Json::objectValue);
    http["httpVersion"] = config.HttpVersion;
    http["httpMethod"] = "POST";
    http["httpPath"] = config.HttpPath;
    http["port"] = commandPort;
    http["apiVersion"] = 1;
    Json::Value interfaces(Json::objectValue);
    interfaces["jsonrpc-http"] = http;
    return interfaces;
}
}  // namespace

// Splits a 32.32 fixed-point number: 0x0000000180000000, which is 1.5 s, gives seconds 1 and
// fraction 2147483648. It serves for durations as well as points in time.
Json::Value NtpTimeObject(std::uint64_t fixed)
{
    Json::Value time(Json::objectValue);
    time["type"] = "ntp";
    time["seconds"] = static_cast<Json::UInt>(fixed >> 32);
    time["fraction"] = static_cast<Json::UInt>(fixed & 0xFFFFFFFFU);
    return time;
}

Json::Value ApiVersionMessage(const std::string& version)
{
    Json::Value params(Json::arrayValue);
    params.append(version);
    return Message("apiVersion", params);
}

Json::Value InitMessage(const DeviceConfig& config, unsigned short commandPort)
{
    Json::Value supported(Json::objectValue);
    supported["connect"] = true;
    supported["disconnect"] = true;
    supported["time"] = true;
    supported["fill"] = config.FillInterval.count() > 0;
    // Alive carries its interval instead of true, and the key is absent when the interval is zero
    // or negative.
    if (config.AliveInterval > 0.0)
        supported["alive"] = config.AliveInterval;
    Json::Value params(Json::objectValue);
    params["streamId"] = config.StreamId;
    params["supported"] = supported;
    params["commandInterfaces"] = CommandInterfaces(config, commandPort);
    return Message("init", params);
}

Json::Value AvailableMessage(const DeviceConfig& config)
{
    Json::Value params(Json::arrayValue);
    for (const auto& signal : config.Signals)
        params.append(signal.Path);
    return Message("available", params);
}

Json::Value TimeMessage(std::uint64_t fixed)
{
    Json::Value params(Json::objectValue);
    params["stamp"] = NtpTimeObject(fixed);
    return Message("time", params);
}

Json::Value FillMessage(std::uint32_t level)
{
    Json::Value params(Json::arrayValue);
    params.append(level);
    return Message("fill", params);
}

Json::Value AliveMessage()
{
    return Message("alive", Json::Value());
}

Json::Value SubscribeMessage(const std::string& path)
{
    Json::Value params(Json::arrayValue);
    params.append(path);
    return Message("subscribe", params);
}

// The rate is a ratio, a number of samples per time span, so rates whose single period has no
// exact fraction can still be expressed.
Json::Value SignalRateMessage(const SampleClock& clock)
{
    Json::Value params(Json::objectValue);
    params["samples"] = clock.Samples();
    params["delta"] = NtpTimeObject(clock.Delta());
    return Message("signalRate", params);
}

Json::Value DataMessage(const SignalConfig& signal)
{
    Json::Value params(Json::objectValue);
    params["endian"] = ToText(signal.Order);
    const bool canRaw = signal.Type == ValueType::CanRaw;
    // CAN frames are announced as TV whatever layout is configured, because RecordEncoder writes a
    // time into each frame. Both places must agree, or a client would misread the records.
    const Pattern layout = canRaw ? Pattern::TV : signal.Layout;
    params["pattern"] = ToText(layout);
    params["valueType"] = ToText(signal.Type);
    // The V pattern has no time in its data, so no time stamp format is announced for it.
    if (layout != Pattern::V)
    {
        Json::Value stamp(Json::objectValue);
        stamp["type"] = "ntp";
        stamp["size"] = static_cast<Json::UInt>(RecordEncoder::TimeSize);
        params["timeStamp"] = stamp;
    }
    return Message("data", params);
}

Json::Value UnitMessage(const std::string& unit)
{
    Json::Value params(Json::objectValue);
    params["unit"] = unit;
    return Message("unit", params);
}

Json::Value UnsubscribeMessage()
{
    return Message("unsubscribe", Json::Value());
}
}  // namespace devsim
