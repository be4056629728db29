#include "transport/CommandClient.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>

namespace Stream
{
namespace Http
{
CCommandClient::CCommandClient(const std::shared_ptr<CAsyncIo>& AsyncIo) : CClient(AsyncIo)
{
}

void CCommandClient::SetHttpVersion(const std::string& HttpVersion)
{
    m_HttpVersion = HttpVersion;
}

void CCommandClient::SetHttpPath(const std::string& HttpPath)
{
    m_HttpPath = HttpPath;
}

void CCommandClient::SetContentType(const std::string& ContentType)
{
    m_ContentType = ContentType;
}

void CCommandClient::OnConnect()
{
    m_Request.clear();
    m_Response.Reset();
}

std::string CCommandClient::ComposeRequest(const std::string& HttpPath, const std::string& HttpVersion,
                                           const std::string& Address, const std::string& ContentType,
                                           const std::string& Body)
{
    const bool IsIpv6 = Address.find(':') != std::string::npos;
    std::string Request = "POST " + HttpPath + " HTTP/" + HttpVersion + "\r\n";
    Request += "Host: " + (IsIpv6 ? "[" + Address + "]" : Address) + "\r\n";
    Request += "Connection: Keep-Alive\r\n";
    Request += "Content-Type: " + ContentType + "\r\n";
    Request += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
    Request += "\r\n";
    return Request + Body;
}

void CCommandClient::SendRequest(const std::string& Body)
{
    m_Request += ComposeRequest(m_HttpPath, m_HttpVersion, GetIpAddress(), m_ContentType, Body);
    boost::asio::post(GetIoService(), [Self = SharedFrom<CCommandClient>()] { Self->WriteRequest(); });
}

void CCommandClient::WriteRequest()
{
    m_Response.Reset();
    m_Outgoing.swap(m_Request);
    m_Request.clear();
    boost::asio::async_write(GetSocket(), boost::asio::buffer(m_Outgoing),
                             [Self = SharedFrom<CCommandClient>(),
                              Connection = CurrentConnection()](const ErrorCode& Error, std::size_t Written) {
                                 Self->HandleWriteRequest(Connection, Error, Written);
                             });
}

void CCommandClient::HandleWriteRequest(std::uint64_t Connection, const ErrorCode& Error, std::size_t)
{
    if (IsStale(Connection))
        return;
    m_Outgoing.clear();
    if (HasFailed(Error))
    {
        HandleError(Error);
        return;
    }
    StartRead();
}

void CCommandClient::StartRead()
{
    GetSocket().async_read_some(boost::asio::buffer(m_ReadBuffer),
                                [Self = SharedFrom<CCommandClient>(),
                                 Connection = CurrentConnection()](const ErrorCode& Error, std::size_t Received) {
                                    Self->HandleRead(Connection, Error, Received);
                                });
}

void CCommandClient::HandleRead(std::uint64_t Connection, const ErrorCode& Error, std::size_t Received)
{
    if (IsStale(Connection))
        return;
    if (EndsTheBody(Error))
    {
        OnReceiveContent();
        return;
    }
    if (HasFailed(Error))
    {
        HandleError(Error);
        return;
    }
    switch (m_Response.Feed(m_ReadBuffer.data(), Received))
    {
    case CHttpResponseReader::EStatus::NeedMore:
        StartRead();
        break;
    case CHttpResponseReader::EStatus::Complete:
        OnReceiveContent();
        break;
    case CHttpResponseReader::EStatus::Failed:
        RejectResponse();
        break;
    }
}

// The peer's close ends a body that runs to the close; a response it cuts short fails with it.
bool CCommandClient::EndsTheBody(const ErrorCode& Error)
{
    return Error == boost::asio::error::eof && !HasFailed(ErrorCode()) &&
           m_Response.FeedEnd() == CHttpResponseReader::EStatus::Complete;
}

void CCommandClient::RejectResponse()
{
    QEL_LOG(GetLog(), ERROR) << "HTTP response rejected: " << m_Response.GetFailureText();
    const auto Code = m_Response.GetFailure() == CHttpResponseReader::EFailure::TooLarge
                          ? boost::system::errc::value_too_large
                          : boost::system::errc::bad_message;
    HandleError(boost::system::errc::make_error_code(Code));
}
}  // namespace Http
}  // namespace Stream
