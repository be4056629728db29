#pragma once

#include <string>

#include "core/NtpTime.h"

namespace Stream
{
// 2^32: units of 2^-32 s in one second.
constexpr double kTwo32 = 4294967296.0;

// "Fixed.SubFraction", the form in which the signal data logs a time.
inline std::string TimeText(const NtpTime& Time)
{
    return std::to_string(Time.Fixed) + "." + std::to_string(Time.SubFraction);
}
}  // namespace Stream
