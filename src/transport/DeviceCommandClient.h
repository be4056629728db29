#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "transport/CommandClient.h"
#include "transport/DeviceCommandClientInterface.h"

namespace Stream
{
namespace Http
{
namespace JsonRpc
{
// JSON-RPC 2.0 command channel of one device: one request per HTTP POST.
class CDeviceCommandClient : public CCommandClient
{
public:
    // The device is not owned; it closes this client, waiting, before it goes away.
    CDeviceCommandClient(const std::shared_ptr<CAsyncIo>& AsyncIo, CDeviceCommandClientInterface* DeviceInterface);

    void SetJsonRpcVersion(const std::string& JsonRpcVersion);

    // Adds "id" and "jsonrpc" to the request and sends it; on the worker thread, connection up.
    void Send(Json::Value& Request);

    // Compact request text ending in one line feed.
    static std::string WriteRequestText(const Json::Value& Request);
    // A response body as one JSON value; false with the reader's messages in Errors.
    static bool ParseResponse(const std::string& Text, Json::Value& Response, std::string& Errors);

protected:
    void OnConnect() override;
    void OnTimer(const boost::posix_time::time_duration& Elapsed) override;
    void OnError(const ErrorCode& Error) override;
    void OnReceiveContent() override;

private:
    void DeliverResponse(const Json::Value& Response);

    std::uint32_t m_RequestId = 0;
    std::string m_JsonRpcVersion = "2.0";
    CDeviceCommandClientInterface* m_DeviceInterface;
};
}  // namespace JsonRpc
}  // namespace Http
}  // namespace Stream
