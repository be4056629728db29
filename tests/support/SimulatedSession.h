#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "HostSession.h"

namespace Stream
{
class CDevice;
}

namespace qeltest
{
// A host session on a simulated device that also shows the library's own view of its devices,
// for the tests that link the object library.
class CSimulatedSession : public CHostSession
{
public:
    using CHostSession::CHostSession;

    // The library's device, or null; read through the session of this fixture.
    Stream::CDevice* Device(int DevId) const;
    // State and error code of the device; -1 when there is no such device.
    std::int32_t State(int DevId) const;
    std::int32_t ErrorCode(int DevId) const;
    // Polls until the device is in State; false after the patience ran out.
    bool WaitForState(int DevId, std::int32_t State, std::chrono::milliseconds Limit = Patience) const;
    // Polls until the device's data object lists Count available signal paths; the "available"
    // message may still be on its way when the device is already initialized.
    bool WaitForAvailablePaths(int DevId, std::size_t Count, std::chrono::milliseconds Limit = Patience) const;

protected:
    // Reads the library's device, so that waiting writes no records of a state export; waits
    // for the offered paths too, since a start chooses among them.
    bool WaitForInitialized(int DevId) const override;
};
}  // namespace qeltest
