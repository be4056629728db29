#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Stream
{
class CDevice;
class CSession;
class CSystem;

// What the list exports report, taken in one walk of the sessions, their devices and each
// device's signal table (under the table's mutex), so that counts, sums and entries agree even
// while worker threads add and remove internal signals.
class CListSnapshot
{
public:
    struct SignalEntry
    {
        int SesId = 0;
        int DevId = 0;
        int SigId = 0;
        std::string Path;
        double SampleRateFreq = 0.0;
        // 0.0 and "" for a signal without signal data.
        double DataRate = 0.0;
        std::string Unit;
    };

    // A client's peer; 0.0.0.0 and 0 before its first successful connection.
    struct Peer
    {
        std::string Address = "0.0.0.0";
        std::uint16_t Port = 0;
    };

    struct DeviceEntry
    {
        int SesId = 0;
        int DevId = 0;
        Peer Command;
        Peer Data;
        std::uint64_t NumSignals = 0;
        double SumSampleRateFreq = 0.0;
        double SumDataRate = 0.0;
    };

    struct SessionEntry
    {
        int SesId = 0;
        std::uint64_t NumDevices = 0;
        std::uint64_t NumSignals = 0;
        double SumSampleRateFreq = 0.0;
        double SumDataRate = 0.0;
    };

    // Walks the sessions in id order, their devices in id order and their signals in id order.
    explicit CListSnapshot(const CSystem& System);

    const std::vector<SessionEntry>& Sessions() const { return m_Sessions; }
    const std::vector<DeviceEntry>& Devices() const { return m_Devices; }
    const std::vector<SignalEntry>& Signals() const { return m_Signals; }

private:
    void AddSession(const CSession& Session);
    DeviceEntry AddDevice(int SesId, CDevice& Device);
    // Appends the device's signals and returns how many there were.
    std::size_t AddSignals(int SesId, CDevice& Device);

    std::vector<SessionEntry> m_Sessions;
    std::vector<DeviceEntry> m_Devices;
    std::vector<SignalEntry> m_Signals;
};
}  // namespace Stream
