#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Bench
{
// Blocking TCP helpers for the benchmarks; every failure throws std::runtime_error.

// Connects to host:port; receives time out after 5 s so a silent peer cannot hang a run.
int ConnectSocket(const std::string& host, std::uint16_t port);
void CloseSocket(int& socket);
// At least one byte, at most size.
std::size_t ReceiveSome(int socket, unsigned char* data, std::size_t size);
// True once host:port accepts a connection.
bool CanConnect(const std::string& host, std::uint16_t port);
// Sends one HTTP POST with a JSON body and reads the response head.
void PostRequest(const std::string& host, std::uint16_t port, const std::string& path, const std::string& version,
                 const std::string& body);
}  // namespace Bench
