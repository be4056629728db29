#include "Listener.h"

#include <boost/asio/ip/address_v4.hpp>

namespace devsim
{
namespace
{
constexpr std::chrono::milliseconds RetryPause{10};
}

Listener::Listener(boost::asio::io_context& io, unsigned short port, OnAccept onAccept)
    : m_Acceptor(io), m_Retry(io), m_OnAccept(std::move(onAccept)), m_Port(port)
{
    Open();
}

void Listener::Open()
{
    if (m_Acceptor.is_open())
        return;
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), m_Port);
    m_Acceptor.open(endpoint.protocol());
    m_Acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
    m_Acceptor.bind(endpoint);
    m_Acceptor.listen();
    m_Port = m_Acceptor.local_endpoint().port();
    StartAccept();
}

void Listener::Close()
{
    boost::system::error_code ignored;
    m_Acceptor.close(ignored);
    m_Retry.cancel();
    ++m_Generation;
}

void Listener::StartAccept()
{
    m_Acceptor.async_accept(
        [this, generation = m_Generation](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
            HandleAccept(generation, error, std::move(socket));
        });
}

void Listener::HandleAccept(unsigned generation, const boost::system::error_code& error,
                            boost::asio::ip::tcp::socket socket)
{
    if (error == boost::asio::error::operation_aborted || generation != m_Generation || !m_Acceptor.is_open())
        return;
    if (!error)
    {
        m_OnAccept(std::move(socket));
        StartAccept();
        return;
    }
    m_Retry.expires_after(RetryPause);
    m_Retry.async_wait([this, generation](const boost::system::error_code& timerError) {
        if (!timerError && generation == m_Generation)
            StartAccept();
    });
}
}  // namespace devsim
