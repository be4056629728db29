#pragma once

#include <cstdint>

#include "core/NtpTime.h"

namespace Stream
{
// What a device reaches of its session: the common time of the session's triggered devices.
class CDeviceInterface
{
public:
    virtual ~CDeviceInterface() = default;

    virtual NtpTime GetCommonTime() = 0;
    virtual NtpTime GetCommonGroupTime(std::uint64_t RateKey) = 0;
};
}  // namespace Stream
