#include "transport/DeviceCommandClient.h"

#include <exception>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>

#include "base/ExceptionBarrier.h"

namespace Stream
{
namespace Http
{
namespace JsonRpc
{
namespace
{
Json::StreamWriterBuilder CompactWriter()
{
    Json::StreamWriterBuilder Builder;
    Builder["indentation"] = "";
    Builder["commentStyle"] = "None";
    Builder["precision"] = 16;
    Builder["precisionType"] = "significant";
    return Builder;
}
}  // namespace

CDeviceCommandClient::CDeviceCommandClient(const std::shared_ptr<CAsyncIo>& AsyncIo,
                                           CDeviceCommandClientInterface* DeviceInterface)
    : CCommandClient(AsyncIo), m_DeviceInterface(DeviceInterface)
{
}

void CDeviceCommandClient::SetJsonRpcVersion(const std::string& JsonRpcVersion)
{
    m_JsonRpcVersion = JsonRpcVersion;
}

std::string CDeviceCommandClient::WriteRequestText(const Json::Value& Request)
{
    static const Json::StreamWriterBuilder Builder = CompactWriter();
    return Json::writeString(Builder, Request) + "\n";
}

bool CDeviceCommandClient::ParseResponse(const std::string& Text, Json::Value& Response, std::string& Errors)
{
    const Json::CharReaderBuilder Builder;
    const std::unique_ptr<Json::CharReader> Reader(Builder.newCharReader());
    return Reader->parse(Text.data(), Text.data() + Text.size(), &Response, &Errors);
}

void CDeviceCommandClient::Send(Json::Value& Request)
{
    QEL_LOG_SCOPE();
    Request["id"] = Json::UInt(++m_RequestId);
    Request["jsonrpc"] = m_JsonRpcVersion;
    const std::string Text = WriteRequestText(Request);
    QEL_LOG(GetLog(), DEBUG) << "ReqContent=" << Text;
    SendRequest(Text);
}

void CDeviceCommandClient::OnConnect()
{
    QEL_LOG_SCOPE();
    CCommandClient::OnConnect();
    m_DeviceInterface->OnCommandConnect();
}

void CDeviceCommandClient::OnTimer(const boost::posix_time::time_duration&)
{
    QEL_LOG_SCOPE();
}

void CDeviceCommandClient::OnError(const ErrorCode& Error)
{
    QEL_LOG_SCOPE();
    const bool Aborted = Error == boost::asio::error::operation_aborted;
    BOOST_LOG_SEV(GetLog(), Aborted ? Logger::INFO : Logger::ERROR)
        << "Stream::Http::JsonRpc::CDeviceCommandClient::OnError"
        << " " << Error.message() << " (" << Error.value() << ")";
    if (Aborted)
        m_DeviceInterface->OnCommandClosed();
    else if (Error == boost::asio::error::eof)
        m_DeviceInterface->OnCommandEof();
    else
        m_DeviceInterface->OnCommandFailed();
}

void CDeviceCommandClient::OnReceiveContent()
{
    QEL_LOG_SCOPE();
    QEL_LOG(GetLog(), DEBUG) << "RspContent=" << GetContent();
    Json::Value Response;
    std::string Errors;
    if (!ParseResponse(GetContent(), Response, Errors))
    {
        QEL_LOG(GetLog(), TRACE) << "RPC response failed to parse: " << Errors;
        return;
    }
    QEL_LOG(GetLog(), TRACE) << "RPC response successfully parsed";
    DeliverResponse(Response);
}

void CDeviceCommandClient::DeliverResponse(const Json::Value& Response)
{
    // A response of an unexpected shape must not end the worker thread.
    CatchAndLog(
        GetLog(), {"Stream::Http::JsonRpc::CDeviceCommandClient::OnReceiveContent"},
        [&] { m_DeviceInterface->OnCommandResponse(Response); }, [] {});
}
}  // namespace JsonRpc
}  // namespace Http
}  // namespace Stream
