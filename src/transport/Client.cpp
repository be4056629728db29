#include "transport/Client.h"

#include <boost/asio/post.hpp>

namespace Stream
{
CClient::CClient(const std::shared_ptr<CAsyncIo>& AsyncIo)
    : m_AsyncIo(AsyncIo), m_Resolver(AsyncIo->GetIoService()), m_Socket(AsyncIo->GetIoService()),
      m_PeerAddress(boost::asio::ip::address_v4::any())
{
}

CClient::~CClient() = default;

void CClient::Connect(const std::string& Host, const std::string& Port)
{
    Logger::AddInstance(m_Log, Host + ":" + Port);
    // Posted, so that a close asked for earlier runs first and never hits this connection.
    boost::asio::post(GetIoService(), [Self = shared_from_this(), Host, Port] { Self->StartConnect(Host, Port); });
}

void CClient::StartConnect(const std::string& Host, const std::string& Port)
{
    int Expected = 1;
    m_Closing.compare_exchange_strong(Expected, 0);
    const std::uint64_t Connection = ++m_ConnectionId;
    m_Resolver.async_resolve(
        Host, Port, Tcp::resolver::address_configured,
        [Self = shared_from_this(), Connection](const ErrorCode& Error, const Tcp::resolver::results_type& Endpoints) {
            Self->HandleResolve(Connection, Error, Endpoints);
        });
}

bool CClient::HasFailed(const ErrorCode& Error) const
{
    return Error || IsClosing() || m_AsyncIo->IsStopped();
}

void CClient::HandleResolve(std::uint64_t Connection, const ErrorCode& Error,
                            const Tcp::resolver::results_type& Endpoints)
{
    if (IsStale(Connection))
        return;
    const ErrorCode Failure = (!Error && Endpoints.empty()) ? boost::asio::error::host_not_found : Error;
    if (HasFailed(Failure))
    {
        QEL_LOG(m_Log, ERROR) << "HandleResolve FAILED: " << Failure.value() << ", " << Failure.message();
        HandleError(Failure);
        return;
    }
    ConnectTo(Endpoints, Endpoints.begin());
}

void CClient::ConnectTo(const Tcp::resolver::results_type& Endpoints, Tcp::resolver::results_type::const_iterator Next)
{
    const Tcp::endpoint Endpoint = Next->endpoint();
    ++Next;
    m_Socket.async_connect(Endpoint,
                           [Self = shared_from_this(), Connection = m_ConnectionId, Endpoints,
                            Next](const ErrorCode& Error) { Self->HandleConnect(Connection, Error, Endpoints, Next); });
}

void CClient::HandleConnect(std::uint64_t Connection, const ErrorCode& Error,
                            const Tcp::resolver::results_type& Endpoints,
                            Tcp::resolver::results_type::const_iterator Next)
{
    if (IsStale(Connection))
        return;
    if (HasFailed(Error))
    {
        QEL_LOG(m_Log, ERROR) << "HandleConnect FAILED: " << Error.value() << ", " << Error.message();
        if (IsClosing() || m_AsyncIo->IsStopped() || Next == Endpoints.end())
        {
            HandleError(Error);
            return;
        }
        ErrorCode Ignored;
        m_Socket.close(Ignored);
        ConnectTo(Endpoints, Next);
        return;
    }
    int Expected = 0;
    m_Connected.compare_exchange_strong(Expected, 1);
    if (!m_Socket.is_open())
    {
        HandleError(Error);
        return;
    }
    ErrorCode Failure = ApplyOptions();
    if (!Failure)
        Failure = ReadPeer();
    if (Failure)
    {
        HandleError(Failure);
        return;
    }
    OnConnect();
}

CClient::ErrorCode CClient::ApplyOptions()
{
    ErrorCode Error;
    m_Socket.set_option(boost::asio::socket_base::receive_buffer_size(m_ReceiveBufferSize.load()), Error);
    if (!Error)
        m_Socket.set_option(boost::asio::socket_base::send_buffer_size(m_SendBufferSize), Error);
    if (!Error)
        m_Socket.set_option(Tcp::no_delay(m_NoDelay != 0), Error);
    return Error;
}

CClient::ErrorCode CClient::ReadPeer()
{
    ErrorCode Error;
    const Tcp::endpoint Peer = m_Socket.remote_endpoint(Error);
    if (Error)
        return Error;
    std::lock_guard<std::mutex> Lock(m_PeerMutex);
    m_PeerAddress = Peer.address();
    m_PeerPort = Peer.port();
    return Error;
}

void CClient::Close(bool Wait)
{
    m_AsyncIo->Post([Self = shared_from_this()] { Self->HandleTimer(boost::asio::error::operation_aborted); }, Wait);
}

void CClient::HandleTimer(const ErrorCode& Error)
{
    if (HasFailed(Error))
        HandleError(Error);
}

void CClient::HandleError(const ErrorCode& Error)
{
    int Expected = 0;
    if (!m_Closing.compare_exchange_strong(Expected, 1))
        return;
    m_Resolver.cancel();
    CloseSocket();
    OnError(Error);
}

void CClient::CloseSocket()
{
    ErrorCode Ignored;
    int Expected = 1;
    if (m_Connected.compare_exchange_strong(Expected, 0) && m_Socket.is_open())
        m_Socket.shutdown(Tcp::socket::shutdown_both, Ignored);
    m_Socket.close(Ignored);
}

std::string CClient::GetIpAddress() const
{
    std::lock_guard<std::mutex> Lock(m_PeerMutex);
    return m_PeerAddress.to_string();
}

std::uint16_t CClient::GetPort() const
{
    std::lock_guard<std::mutex> Lock(m_PeerMutex);
    return m_PeerPort;
}

void CClient::SetReceiveBufferSize(int Size)
{
    m_ReceiveBufferSize.store(Size);
}
}  // namespace Stream
