#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "core/NtpTime.h"

namespace Stream
{
// A time object of the stream's meta information.
class CTimeObject
{
public:
    explicit CTimeObject(std::string Type);
    virtual ~CTimeObject() = default;

    CTimeObject(const CTimeObject&) = delete;
    CTimeObject& operator=(const CTimeObject&) = delete;

    // Builds the time object that the JSON value describes; only "ntp" is known.
    static std::unique_ptr<CTimeObject> Create(const Json::Value& Value);

    virtual NtpTime GetTime() const = 0;

    const std::string& GetType() const { return m_Type; }

private:
    std::string m_Type;
};
}  // namespace Stream
