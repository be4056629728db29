/*
 * Accepts TCP connections one at a time and passes each socket to a callback, restarting the
 * accept after every success and, after a short pause, after a failure. Close and Open may be
 * repeated on the same port. A generation counter raised by Close lets handlers left over from an
 * earlier opening recognise themselves and do nothing.
 */
#include "Listener.h"

#include <stdexcept>

#include <boost/asio/ip/address_v4.hpp>

namespace devsim
{
namespace
{
constexpr std::chrono::milliseconds RetryPause{10};

boost::asio::ip::address_v4 ToAddress(const std::string& text)
{
    boost::system::error_code error;
    const boost::asio::ip::address_v4 address = boost::asio::ip::make_address_v4(text, error);
    if (error)
        throw std::invalid_argument("not an IPv4 address: " + text);
    return address;
}
}  // namespace

// Opens last, when the address, port and callback are set. Pending handlers capture this, so the
// object must stay in place until they have run.
Listener::Listener(boost::asio::io_context& io, const std::string& address, unsigned short port, OnAccept onAccept)
    : m_Acceptor(io), m_Retry(io), m_OnAccept(std::move(onAccept)), m_Address(ToAddress(address)), m_Port(port)
{
    Open();
}

void Listener::Open()
{
    if (m_Acceptor.is_open())
        return;
    const boost::asio::ip::tcp::endpoint endpoint(m_Address, m_Port);
    m_Acceptor.open(endpoint.protocol());
    // Has to precede bind; it lets a reopened listener take its port again while old connections
    // linger in TIME_WAIT.
    m_Acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
    boost::system::error_code error;
    m_Acceptor.bind(endpoint, error);
    if (!error)
        m_Acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    if (error)
    {
        // Closing makes is_open() false again, so a later Open tries afresh instead of returning
        // early. The separate error code keeps the bind or listen error for the message.
        boost::system::error_code ignored;
        m_Acceptor.close(ignored);
        throw std::runtime_error("cannot listen on " + m_Address.to_string() + ":" + std::to_string(m_Port) + ": " +
                                 error.message());
    }
    // Port 0 lets the system choose a port. Storing the choice makes the next Open bind the same
    // one.
    m_Port = m_Acceptor.local_endpoint().port();
    StartAccept();
}

void Listener::Close()
{
    boost::system::error_code ignored;
    m_Acceptor.close(ignored);
    m_Retry.cancel();
    // A handler may already be queued with success when the acceptor closes or the timer is
    // cancelled. If Open follows at once, is_open() is true again and only the old generation
    // shows that the handler is stale.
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
    // An error such as running out of descriptors tends to persist, so retrying without a pause
    // would spin the I/O thread.
    m_Retry.expires_after(RetryPause);
    m_Retry.async_wait([this, generation](const boost::system::error_code& timerError) {
        if (!timerError && generation == m_Generation)
            StartAccept();
    });
}
}  // namespace devsim
