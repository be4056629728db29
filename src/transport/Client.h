#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/system/error_code.hpp>

#include "base/Logger.h"
#include "transport/AsyncIo.h"

namespace Stream
{
// Asynchronous TCP client: resolves, connects and closes once per connection.
// Every handler starts with the same failure test and leaves through HandleError. A completion of
// an earlier connection (an operation aborted by its close, queued behind the next connect) is
// dropped: it must not fail the connection that followed.
class CClient : public std::enable_shared_from_this<CClient>
{
public:
    explicit CClient(const std::shared_ptr<CAsyncIo>& AsyncIo);
    virtual ~CClient();

    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    // Port is a decimal number or a service name; callable from any thread.
    void Connect(const std::string& Host, const std::string& Port);
    // Closes the current connection; with Wait, returns once the close has run, except on the
    // worker thread of this client's I/O service or a stopped service, where it only posts.
    void Close(bool Wait);

    std::string GetIpAddress() const;
    std::uint16_t GetPort() const;
    void SetReceiveBufferSize(int Size);

protected:
    using ErrorCode = boost::system::error_code;
    using Tcp = boost::asio::ip::tcp;

    virtual void OnConnect() = 0;
    virtual void OnTimer(const boost::posix_time::time_duration& Elapsed) = 0;
    // Called once per connection, for a failure or for a close.
    virtual void OnError(const ErrorCode& Error) = 0;

    // True when a handler must not go on: an error, a close or a stopped service.
    bool HasFailed(const ErrorCode& Error) const;
    // Number of the current connection, for the handlers to bind where their operation starts;
    // worker thread only.
    std::uint64_t CurrentConnection() const { return m_ConnectionId; }
    bool IsStale(std::uint64_t Connection) const { return Connection != m_ConnectionId; }
    void HandleError(const ErrorCode& Error);

    Tcp::socket& GetSocket() { return m_Socket; }
    Logger::SeverityLogger& GetLog() { return m_Log; }
    CAsyncIo::IoService& GetIoService() { return m_AsyncIo->GetIoService(); }

    template <class Derived>
    std::shared_ptr<Derived> SharedFrom()
    {
        return std::static_pointer_cast<Derived>(shared_from_this());
    }

private:
    void StartConnect(const std::string& Host, const std::string& Port);
    void HandleResolve(std::uint64_t Connection, const ErrorCode& Error, const Tcp::resolver::results_type& Endpoints);
    void HandleConnect(std::uint64_t Connection, const ErrorCode& Error, const Tcp::resolver::results_type& Endpoints,
                       Tcp::resolver::results_type::const_iterator Next);
    void ConnectTo(const Tcp::resolver::results_type& Endpoints, Tcp::resolver::results_type::const_iterator Next);
    ErrorCode ApplyOptions();
    ErrorCode ReadPeer();
    void HandleTimer(const ErrorCode& Error);
    void CloseSocket();
    bool IsClosing() const { return m_Closing.load() == 1; }

    std::shared_ptr<CAsyncIo> m_AsyncIo;
    Tcp::resolver m_Resolver;
    Tcp::socket m_Socket;

    // Written on the worker thread, read by host threads.
    mutable std::mutex m_PeerMutex;
    boost::asio::ip::address m_PeerAddress;
    std::uint16_t m_PeerPort = 0;

    Logger::SeverityLogger m_Log;
    std::atomic<int> m_Closing{0};
    std::uint64_t m_ConnectionId = 0;
    std::atomic<int> m_Connected{0};
    std::atomic<int> m_ReceiveBufferSize{8192};
    int m_SendBufferSize = 8192;
    int m_NoDelay = 0;
};
}  // namespace Stream
