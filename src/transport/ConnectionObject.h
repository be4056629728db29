#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "transport/CommunicationServices.h"

namespace Stream
{
// A device's announced command interface.
class CConnectionObject
{
public:
    // From the "commandInterfaces" object of the stream's "init"; throws std::runtime_error
    // "Unknown or missing connection object" when no usable "jsonrpc-http" member is there;
    // JsonCpp's exceptions (std::exception) for values of the wrong type.
    static std::unique_ptr<CConnectionObject> Create(const Json::Value& CommandInterfaces,
                                                     const CCommunicationServices& Services);

    explicit CConnectionObject(const std::string& Name);
    virtual ~CConnectionObject() = default;

    std::string GetName() const { return m_Name; }

private:
    std::string m_Name;
};
}  // namespace Stream
