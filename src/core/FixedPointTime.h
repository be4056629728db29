#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core/NtpTime.h"

namespace Stream
{
// 2^32: units of 2^-32 s in one second.
constexpr double kTwo32 = 4294967296.0;

// The exact double of a 32-bit number n: the bits of 2^52 + n, less 2^52. Plain integer and
// floating-point lane operations, so the loops over it vectorise.
inline double ExactDouble32(std::uint64_t Word)
{
    constexpr std::uint64_t kTwo52Bits = 0x4330000000000000u;
    const std::uint64_t Bits = kTwo52Bits | Word;
    double Value;
    std::memcpy(&Value, &Bits, sizeof Value);
    return Value - 4503599627370496.0;
}

inline double FixedToSeconds(std::uint64_t Fixed)
{
    return ExactDouble32(Fixed >> 32) + ExactDouble32(Fixed & 0xFFFFFFFFu) * (1.0 / kTwo32);
}

// "Fixed.SubFraction", the form in which the signal data logs a time.
inline std::string TimeText(const NtpTime& Time)
{
    return std::to_string(Time.Fixed) + "." + std::to_string(Time.SubFraction);
}
}  // namespace Stream
