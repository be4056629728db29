#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Bench
{
// Streams through the library's C interface into one device while one host thread drains its rings.
class CLibraryReader
{
public:
    struct SResult
    {
        std::uint64_t Samples = 0;   // values read by the host
        std::uint64_t Overruns = 0;  // reads that reported a ring overrun
        double Seconds = 0.0;        // length of the measured window
    };

    CLibraryReader(std::string host, std::uint16_t dataPort);
    ~CLibraryReader();
    CLibraryReader(const CLibraryReader&) = delete;
    CLibraryReader& operator=(const CLibraryReader&) = delete;

    // Connects, declares and starts the signals, then drains for the given seconds and stops.
    // Throws std::runtime_error on a library error.
    SResult Run(const std::vector<std::string>& paths, unsigned bufferSeconds, double seconds);

private:
    void Connect();
    void Start(const std::vector<std::string>& paths, unsigned bufferSeconds);
    void Stop();
    void WaitForState(int wanted, const char* what);
    std::uint64_t DrainOnce(std::size_t signals, std::uint64_t& overruns);

    std::string Host;
    std::uint16_t DataPort;
    bool Connected = false;
    // Read buffers of the drain thread, kept across drains.
    std::vector<double> Values;
    std::vector<double> Timestamps;
};
}  // namespace Bench
