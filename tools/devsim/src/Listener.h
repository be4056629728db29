#pragma once

#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace devsim
{
// A listening socket on 127.0.0.1 that hands every accepted connection to its callback.
// Closing it makes connects fail with "connection refused"; opening it again reuses its port.
class Listener
{
public:
    using OnAccept = std::function<void(boost::asio::ip::tcp::socket)>;

    Listener(boost::asio::io_context& io, unsigned short port, OnAccept onAccept);

    unsigned short Port() const { return m_Port; }
    void Open();
    void Close();

private:
    void StartAccept();
    void HandleAccept(unsigned generation, const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor m_Acceptor;
    boost::asio::steady_timer m_Retry;  // pause after a failed accept (no free descriptor, ...)
    OnAccept m_OnAccept;
    unsigned short m_Port;
    unsigned m_Generation = 0;  // accepts started before the last close are stale
};
}  // namespace devsim
