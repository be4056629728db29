#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace devsim
{
enum class ValueType
{
    U32,
    S32,
    U64,
    S64,
    Real32,
    Real64,
    CanRaw
};

enum class Pattern
{
    V,
    TV,
    TB
};

enum class ByteOrder
{
    Big,
    Little
};

// Texts of the "data" meta information.
const char* ToText(ValueType type);
const char* ToText(Pattern pattern);
const char* ToText(ByteOrder order);

// One signal the device offers.
struct SignalConfig
{
    std::string Path;
    double Rate = 100.0;  // samples per second; also the pace of CAN frames
    ValueType Type = ValueType::Real64;
    Pattern Layout = Pattern::V;
    ByteOrder Order = ByteOrder::Big;
    std::string Unit = "V";
    bool AnnounceRate = true;           // send "signalRate" at subscribe
    std::uint32_t RateSamples = 0;      // "samples" of "signalRate"; 0 derives an exact pair from Rate
    std::uint32_t SamplesPerBlock = 0;  // 0: about 10 ms of samples, at least one
    std::uint8_t CanDataLength = 8;     // length byte of CAN frames
    // Value of sample k; empty: k itself.
    std::function<double(std::uint64_t)> Value;
};
}  // namespace devsim
