#include "transport/ConnectionObject.h"

#include <stdexcept>

#include "transport/HttpConnectionObject.h"

namespace Stream
{
std::unique_ptr<CConnectionObject> CConnectionObject::Create(const Json::Value& CommandInterfaces,
                                                             const CCommunicationServices& Services)
{
    static const char* const kJsonRpcHttp = "jsonrpc-http";
    const Json::Value& Description = CommandInterfaces[kJsonRpcHttp];
    if (Description.isNull())
        throw std::runtime_error("Unknown or missing connection object");
    return std::make_unique<Http::CHttpConnectionObject>(kJsonRpcHttp, Description, Services);
}

CConnectionObject::CConnectionObject(const std::string& Name) : m_Name(Name)
{
}
}  // namespace Stream
