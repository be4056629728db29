#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "core/TimeObject.h"

namespace Stream
{
// Time object of type "ntp": seconds, fraction and sub-fraction.
class CNtpTimeObject : public CTimeObject
{
public:
    // Reads "subFraction", "fraction", "seconds" and "era" (0 when absent); "era" is checked, then dropped.
    CNtpTimeObject(std::string Type, const Json::Value& Value);

    NtpTime GetTime() const override;

private:
    std::uint32_t m_Seconds = 0;
    std::uint32_t m_Fraction = 0;
    std::uint32_t m_SubFraction = 0;
};
}  // namespace Stream
