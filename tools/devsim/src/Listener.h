#pragma once

#include <functional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace devsim
{
// A listening socket on an IPv4 address that hands every accepted connection to its callback.
// Closing it makes connects fail with "connection refused"; opening it again reuses its port.
// An address that is not IPv4 throws std::invalid_argument; a port that is taken throws
// std::runtime_error naming the address and port.
class Listener
{
public:
    using OnAccept = std::function<void(boost::asio::ip::tcp::socket)>;

    Listener(boost::asio::io_context& io, const std::string& address, unsigned short port, OnAccept onAccept);

    unsigned short Port() const { return m_Port; }
    void Open();
    void Close();

private:
    void StartAccept();
    void HandleAccept(unsigned generation, const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor m_Acceptor;
    boost::asio::steady_timer m_Retry;  // pause after a failed accept (no free descriptor, ...)
    OnAccept m_OnAccept;
    boost::asio::ip::address_v4 m_Address;
    unsigned short m_Port;
    unsigned m_Generation = 0;  // accepts started before the last close are stale
};
}  // namespace devsim
