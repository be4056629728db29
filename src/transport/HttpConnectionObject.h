#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "transport/CommunicationServices.h"
#include "transport/ConnectionObject.h"

namespace Stream
{
namespace Http
{
// The "jsonrpc-http" command interface: JSON-RPC in HTTP POST requests.
class CHttpConnectionObject : public CConnectionObject
{
public:
    // Throws std::runtime_error "Unknown or missing connection object" for a numeric port
    // outside 1..65535 or a path or version holding control characters; JsonCpp's
    // exceptions (std::exception) for members of the wrong type.
    CHttpConnectionObject(const std::string& Name, const Json::Value& Description,
                          const CCommunicationServices& Services);
    ~CHttpConnectionObject() override = default;

    std::string GetHttpVersion() const { return m_HttpVersion; }
    std::string GetPort() const { return m_Port; }
    std::string GetHttpPath() const { return m_HttpPath; }

private:
    static std::string ReadText(const Json::Value& Description, const char* Key);
    static std::string ReadLineText(const Json::Value& Description, const char* Key);
    static std::string ReadPort(const Json::Value& Port, const CCommunicationServices& Services);

    std::string m_HttpVersion;
    std::string m_Port;
    std::string m_HttpMethod;
    std::string m_HttpPath;
    std::int32_t m_ApiVersion = 0;
};
}  // namespace Http
}  // namespace Stream
