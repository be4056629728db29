#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "devsim/Device.h"
#include "devsim/DeviceConfig.h"
#include "qel_stream.h"

#include "WaitUntil.h"

namespace qeltest
{
// A simulated device on 127.0.0.1 and a library session opened, as a host does, through the
// exports alone; the session's service table points "daqStream" at the simulator's data port.
// The destructor exits the library first, then stops the simulator.
class CHostSession
{
public:
    static constexpr std::chrono::milliseconds Patience{60000};

    explicit CHostSession(devsim::DeviceConfig Config = DefaultConfig(), int SesId = 1);
    virtual ~CHostSession();

    CHostSession(const CHostSession&) = delete;
    CHostSession& operator=(const CHostSession&) = delete;

    // Two signals, "Connector1.Voltage" (1000 Hz) and "Connector2.Current" (100 Hz).
    static devsim::DeviceConfig DefaultConfig();

    devsim::Device& Simulator() { return *m_Simulator; }
    int SesId() const { return m_SesId; }
    // The signal paths the simulator offers in its "available" message at connect.
    std::size_t OfferedPaths() const { return m_OfferedPaths; }
    // "daqStream" on the simulator's data port.
    std::vector<QEL_Stream_Service> Services() const;

    // QEL_Stream_ConnectSessionDevice on 127.0.0.1 with the simulator's services.
    int Connect(int DevId, unsigned TimeoutMs = 0);
    // Connect and wait until the device is initialized.
    bool ConnectInitialized(int DevId, unsigned TimeoutMs = 0);
    // Polls QEL_Stream_GetSessionDeviceState until it reports Code; false after the patience ran out.
    bool WaitForStateCode(int DevId, int Code, std::chrono::milliseconds Limit = Patience) const;

protected:
    // Polls the state export until it reports the device initialized.
    virtual bool WaitForInitialized(int DevId) const;

private:
    int m_SesId;
    std::size_t m_OfferedPaths;
    std::unique_ptr<devsim::Device> m_Simulator;
};
}  // namespace qeltest
