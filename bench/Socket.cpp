/*
 * Wraps blocking IPv4 sockets so that callers get a descriptor, some bytes or an exception.
 * ConnectSocket and CanConnect share OpenSocket and differ in how they treat a failed connect.
 * PostRequest builds on the same helpers for one request on a connection of its own.
 */
#include "Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Bench
{
namespace
{
// Reads errno, so it has to run before another call can change it.
std::runtime_error SocketError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// A failed connect returns -1 instead of throwing, which lets CanConnect answer false; a malformed
// address or a failed socket call still throws. Host names are not resolved.
int OpenSocket(const std::string& host, std::uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + host);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SocketError("socket");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int socket, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size())
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw SocketError("send");
        // send may accept only part of the data, so the next round continues after it.
        sent += static_cast<std::size_t>(n);
    }
}
}  // namespace

int ConnectSocket(const std::string& host, std::uint16_t port)
{
    const int fd = OpenSocket(host, port);
    if (fd < 0)
        throw SocketError("connect to " + host + ":" + std::to_string(port));
    timeval timeout = {};
    timeout.tv_sec = 5;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return fd;
}

void CloseSocket(int& socket)
{
    if (socket >= 0)
        ::close(socket);
    // The reset makes a second close harmless, as when Run has closed the socket and the
    // destructor follows.
    socket = -1;
}

std::size_t ReceiveSome(int socket, unsigned char* data, std::size_t size)
{
    for (;;)
    {
        const ssize_t n = ::recv(socket, data, size, 0);
        if (n > 0)
            return static_cast<std::size_t>(n);
        // Zero means the peer has shut down its side, provided size is not 0.
        if (n == 0)
            throw std::runtime_error("peer closed the connection");
        // Only an interrupted call is retried; an expired receive timeout ends up here as an error
        // too.
        if (errno != EINTR)
            throw SocketError("recv");
    }
}

bool CanConnect(const std::string& host, std::uint16_t port)
{
    int fd = OpenSocket(host, port);
    const bool connected = fd >= 0;
    CloseSocket(fd);
    return connected;
}

void PostRequest(const std::string& host, std::uint16_t port, const std::string& path, const std::string& version,
                 const std::string& body)
{
    int fd = ConnectSocket(host, port);
    try
    {
        SendAll(fd, "POST " + path + " HTTP/" + version + "\r\nHost: " + host +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body);
        std::string response;
        unsigned char chunk[4096];
        // The blank line ends the response head and may be split between two reads, so the whole
        // text is searched each time. Body bytes that arrive with it are ignored.
        while (response.find("\r\n\r\n") == std::string::npos)
        {
            const std::size_t n = ReceiveSome(fd, chunk, sizeof(chunk));
            response.append(reinterpret_cast<const char*>(chunk), n);
        }
        const std::string statusLine = response.substr(0, response.find("\r\n"));
        // Success needs status 200; another code, even 204, throws with the status line.
        if (statusLine.compare(0, 5, "HTTP/") != 0 || statusLine.find(" 200") == std::string::npos)
            throw std::runtime_error("command request failed: " + statusLine);
    }
    catch (...)
    {
        // The descriptor is a plain int, so it must be closed by hand before the exception goes
        // on.
        CloseSocket(fd);
        throw;
    }
    CloseSocket(fd);
}
}  // namespace Bench
