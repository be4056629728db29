#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Demo
{
// Drains one signal of a device through the read exports and keeps what the demo shows of it.
class CSignalMonitor
{
public:
    CSignalMonitor(int sessionId, int deviceId, int signalId, std::string path);

    // Reads what is unread; returns the library's return code of the first failing read, else 0.
    int Drain();
    // Starts a new one-second window of the live view.
    void StartWindow();

    const std::string& GetPath() const { return Path; }
    int GetSignalId() const { return SignalId; }
    std::uint64_t GetSamples() const { return Samples; }
    std::uint64_t GetGaps() const { return Gaps; }
    std::uint64_t GetErrors() const { return Errors; }
    unsigned GetFillLevel() const { return FillLevel; }
    double GetLastValue() const { return LastValue; }
    double GetLastTimestamp() const { return LastTimestamp; }
    // Rate from the timestamps of the current window, 0 before it holds an interval.
    double GetWindowRate() const;

private:
    static constexpr unsigned ChunkSize = 4096;

    int ReadChunk(unsigned wanted, unsigned& count);
    void Account(unsigned count);
    bool IsGap(double interval) const;

    int SessionId;
    int DeviceId;
    int SignalId;
    std::string Path;
    // Read buffers, kept so a drain allocates nothing.
    std::vector<double> Values;
    std::vector<double> Timestamps;
    std::uint64_t Samples = 0;
    std::uint64_t Gaps = 0;
    std::uint64_t Errors = 0;
    unsigned FillLevel = 0;
    double LastValue = 0.0;
    double LastTimestamp = 0.0;
    bool HasLast = false;
    double Interval = 0.0;
    double WindowFirst = 0.0;
    std::uint64_t WindowIntervals = 0;
};
}  // namespace Demo
