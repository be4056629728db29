#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/Client.h"
#include "transport/HttpResponseReader.h"

namespace Stream
{
namespace Http
{
// TCP client that sends one HTTP POST request and reads its response body.
// Settings and requests are used on the worker thread of the client's I/O service.
class CCommandClient : public CClient
{
public:
    explicit CCommandClient(const std::shared_ptr<CAsyncIo>& AsyncIo);

    void SetHttpVersion(const std::string& HttpVersion);
    void SetHttpPath(const std::string& HttpPath);
    void SetContentType(const std::string& ContentType);

    // Frames Body as a POST request and starts writing it; one request per connection.
    void SendRequest(const std::string& Body);

    // The request bytes for a peer at Address (an IPv6 address goes in brackets).
    static std::string ComposeRequest(const std::string& HttpPath, const std::string& HttpVersion,
                                      const std::string& Address, const std::string& ContentType,
                                      const std::string& Body);

protected:
    // Starts every connection with empty request and response buffers.
    void OnConnect() override;
    // The body of the response is complete in GetContent().
    virtual void OnReceiveContent() = 0;

    const std::string& GetContent() const { return m_Response.GetContent(); }

private:
    void WriteRequest();
    void HandleWriteRequest(std::uint64_t Connection, const ErrorCode& Error, std::size_t Written);
    void StartRead();
    void HandleRead(std::uint64_t Connection, const ErrorCode& Error, std::size_t Received);
    bool EndsTheBody(const ErrorCode& Error);
    void RejectResponse();

    // Request bytes not yet handed to the socket.
    std::string m_Request;
    // The request being written; must live until the write completes.
    std::string m_Outgoing;
    // Receive buffer of the pending read.
    std::array<char, 8192> m_ReadBuffer{};
    CHttpResponseReader m_Response;
    std::string m_HttpVersion = "1.1";
    std::string m_HttpPath = "/myservice";
    std::string m_ContentType;
};
}  // namespace Http
}  // namespace Stream
