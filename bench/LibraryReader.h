#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Bench
{
// Streams through the library's C interface into one session of several devices while host threads drain
// their rings: one thread per device, or one thread for all of them.
class CLibraryReader
{
public:
    struct SResult
    {
        std::uint64_t Samples = 0;   // values read by the host in the measured window
        std::uint64_t Overruns = 0;  // reads that reported a ring overrun
        double Seconds = 0.0;        // length of the measured window
        double CpuSeconds = 0.0;     // CPU of the whole process in that window
    };

    // One device per data port, device ids 1, 2, ...
    CLibraryReader(std::string host, std::vector<std::uint16_t> dataPorts);
    ~CLibraryReader();
    CLibraryReader(const CLibraryReader&) = delete;
    CLibraryReader& operator=(const CLibraryReader&) = delete;

    // Connects, declares and starts the signals on every device, waits for data from each, then drains
    // for the given seconds and stops. Throws std::runtime_error on a library error.
    SResult Run(const std::vector<std::string>& paths, unsigned bufferSeconds, double seconds, bool threadPerDevice);

private:
    using Clock = std::chrono::steady_clock;

    // The devices one host thread drains, its read buffers and what it read.
    struct SDrain
    {
        std::vector<int> Devices;
        std::vector<double> Values;
        std::vector<double> Timestamps;
        std::uint64_t Samples = 0;
        std::uint64_t Overruns = 0;
    };

    void Connect(int device, std::uint16_t port);
    void Start(int device, const std::vector<std::string>& paths, unsigned bufferSeconds);
    void Stop(int device);
    void WaitForState(int device, int wanted, const char* what);
    void WaitForData(std::size_t signals);
    std::vector<SDrain> Drains(bool threadPerDevice) const;
    static void Drain(SDrain& drain, std::size_t signals, Clock::time_point end);
    static std::uint64_t DrainOnce(int device, std::size_t signals, SDrain& drain);

    std::string Host;
    std::vector<std::uint16_t> DataPorts;
    std::vector<int> Connected;
};
}  // namespace Bench
