#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "SampleClock.h"
#include "devsim/DeviceConfig.h"

namespace devsim
{
// The meta information messages the device sends, as JSON objects with "method" and "params".
Json::Value NtpTimeObject(std::uint64_t fixed);
Json::Value ApiVersionMessage(const std::string& version);
Json::Value InitMessage(const DeviceConfig& config, unsigned short commandPort);
Json::Value AvailableMessage(const DeviceConfig& config);
Json::Value TimeMessage(std::uint64_t fixed);  // stream time, and a signal's start time
Json::Value FillMessage(std::uint32_t level);
Json::Value AliveMessage();
Json::Value SubscribeMessage(const std::string& path);
Json::Value SignalRateMessage(const SampleClock& clock);
Json::Value DataMessage(const SignalConfig& signal);
Json::Value UnitMessage(const std::string& unit);
Json::Value UnsubscribeMessage();
}  // namespace devsim
