#include "core/TimeObject.h"

#include <stdexcept>

#include "core/NtpTimeObject.h"

namespace Stream
{
CTimeObject::CTimeObject(std::string Type) : m_Type(std::move(Type))
{
}

std::unique_ptr<CTimeObject> CTimeObject::Create(const Json::Value& Value)
{
    std::string Type = Value.get("type", "").asString();
    if (Type != "ntp")
        throw std::runtime_error("Unknown or missing time object type");
    return std::make_unique<CNtpTimeObject>(std::move(Type), Value);
}
}  // namespace Stream
