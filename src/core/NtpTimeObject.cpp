/*
 * Turns a JSON time object into an NtpTime: the constructor keeps three 32-bit parts, and GetTime
 * packs seconds above fraction into Fixed.
 */
#include "core/NtpTimeObject.h"

namespace Stream
{
CNtpTimeObject::CNtpTimeObject(std::string Type, const Json::Value& Value) : CTimeObject(std::move(Type))
{
    const Json::Value SubFraction = Value.get("subFraction", 0);
    const Json::Value Fraction = Value.get("fraction", 0);
    const Json::Value Seconds = Value.get("seconds", 0);
    const Json::Value Era = Value.get("era", 0);
    m_SubFraction = SubFraction.asUInt();
    m_Fraction = Fraction.asUInt();
    m_Seconds = Seconds.asUInt();
    // The conversion is made for its check alone: an era that is no unsigned int throws.
    static_cast<void>(Era.asUInt());
}

NtpTime CNtpTimeObject::GetTime() const
{
    return NtpTime{(static_cast<std::uint64_t>(m_Seconds) << 32) | m_Fraction, m_SubFraction};
}
}  // namespace Stream
