#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "RecordEncoder.h"
#include "SampleClock.h"
#include "devsim/Framing.h"
#include "devsim/SignalConfig.h"

namespace devsim
{
// One subscribed signal of a data connection: its number, meta information and blocks.
class SignalStream
{
public:
    using Clock = std::chrono::steady_clock;

    SignalStream(const SignalConfig& config, std::uint32_t number, HeaderForm form);

    std::uint32_t Number() const { return m_Number; }
    const std::string& Path() const { return m_Config.Path; }
    std::uint64_t SamplesSent() const { return m_Sent; }
    // "subscribe", "signalRate" (when announced), "data", "time", "unit".
    std::vector<Json::Value> SubscribeMeta() const;
    // Samples whose time has come by `now`.
    std::uint64_t Due(Clock::time_point now) const;
    // Appends whole blocks for the samples up to `due` while `out` is below `budget` bytes; a
    // rest smaller than a block waits.
    void AppendBlocks(std::uint64_t due, std::size_t budget, std::string& out);
    std::uint32_t SamplesPerBlock() const { return m_PerBlock; }

private:
    SignalConfig m_Config;
    std::uint32_t m_Number;
    HeaderForm m_Form;
    RecordEncoder m_Encoder;
    SampleClock m_Clock;
    std::uint32_t m_PerBlock;
    std::uint64_t m_StartTime;      // device time of sample 0, 32.32 seconds
    Clock::time_point m_StartedAt;  // steady-clock moment of sample 0
    std::uint64_t m_Sent = 0;
};
}  // namespace devsim
