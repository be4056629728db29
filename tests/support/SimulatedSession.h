#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "devsim/Device.h"
#include "devsim/DeviceConfig.h"
#include "qel_stream.h"

#include "WaitUntil.h"

namespace Stream
{
class CDevice;
}

namespace qeltest
{
// A simulated device on 127.0.0.1 and a library session whose service table points
// "daqStream" at the simulator's data port. The destructor exits the library first, then
// stops the simulator.
class CSimulatedSession
{
public:
    static constexpr std::chrono::milliseconds Patience{10000};

    explicit CSimulatedSession(devsim::DeviceConfig Config = DefaultConfig(), int SesId = 1);
    ~CSimulatedSession();

    CSimulatedSession(const CSimulatedSession&) = delete;
    CSimulatedSession& operator=(const CSimulatedSession&) = delete;

    // Two signals, "Connector1.Voltage" (1000 Hz) and "Connector2.Current" (100 Hz).
    static devsim::DeviceConfig DefaultConfig();

    devsim::Device& Simulator() { return *m_Simulator; }
    int SesId() const { return m_SesId; }
    // "daqStream" on the simulator's data port.
    std::vector<QEL_Stream_Service> Services() const;

    // QEL_Stream_ConnectSessionDevice on 127.0.0.1 with the simulator's services.
    int Connect(int DevId, unsigned TimeoutMs = 0);
    // Connect and wait for Initialized.
    bool ConnectInitialized(int DevId, unsigned TimeoutMs = 0);

    // The library's device, or null; read through the session of this fixture.
    Stream::CDevice* Device(int DevId) const;
    // State and error code of the device; -1 when there is no such device.
    std::int32_t State(int DevId) const;
    std::int32_t ErrorCode(int DevId) const;
    // Polls until the device is in State; false after the patience ran out.
    bool WaitForState(int DevId, std::int32_t State, std::chrono::milliseconds Limit = Patience) const;

private:
    int m_SesId;
    std::unique_ptr<devsim::Device> m_Simulator;
};
}  // namespace qeltest
