#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <json/value.h>

#include "devsim/SignalConfig.h"

namespace devsim
{
enum class Pacing
{
    RealTime,         // measurement blocks follow the signals' sample rates
    AsFastAsPossible  // as fast as the client reads
};

struct DeviceConfig
{
    std::string StreamId = "devsim";
    std::string ApiVersion = "1.0.0";
    std::string HttpPath = "/rpc";
    std::string HttpVersion = "1.1";
    // Both servers listen on this address; any 127.x.y.z is a loopback address.
    std::string Address = "127.0.0.1";
    unsigned short DataPort = 0;     // 0: ephemeral
    unsigned short CommandPort = 0;  // 0: ephemeral
    std::vector<SignalConfig> Signals;
    Pacing Pace = Pacing::RealTime;
    // Announced as "supported" "alive" and the period of "alive" messages, in seconds; <= 0: neither.
    double AliveInterval = 1.0;
    std::chrono::milliseconds TimeInterval{1000};  // stream-level "time"; 0: only at connect
    std::chrono::milliseconds FillInterval{1000};  // "fill"; 0: never
    bool SendStreamMeta = true;                    // "apiVersion", "init", "available", "time" at connect
    bool SendSignalMeta = true;                    // per-signal meta information at subscribe and unsubscribe
    bool RateSupported = true;                     // ".rate" exists
    bool ExtendedHeaders = false;                  // extended block headers also where the short form fits
    Json::Value CommandInterfaces;                 // "commandInterfaces" of "init"; null: the command server's
};
}  // namespace devsim
