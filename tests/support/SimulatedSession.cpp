/*
 * Looks past the exports into the library's own session and device objects, so tests can wait for
 * states and signal paths directly. Every query looks the device up afresh, which lets a wait
 * begin before the device exists.
 */
#include "SimulatedSession.h"

#include <memory>

#include "WaitUntil.h"
#include "api/Session.h"
#include "api/System.h"
#include "core/Device.h"
#include "core/DeviceData.h"

namespace qeltest
{
Stream::CDevice* CSimulatedSession::Device(int DevId) const
{
    const std::shared_ptr<Stream::CSession> Session = Stream::CSystem::Instance().FindSession(SesId());
    // A missing session and a missing device both give null, which the callers turn into -1 or a
    // path count of 0.
    return Session == nullptr ? nullptr : Session->FindDevice(DevId).get();
}

std::int32_t CSimulatedSession::State(int DevId) const
{
    const Stream::CDevice* Found = Device(DevId);
    return Found == nullptr ? -1 : Found->GetState();
}

std::int32_t CSimulatedSession::ErrorCode(int DevId) const
{
    const Stream::CDevice* Found = Device(DevId);
    return Found == nullptr ? -1 : Found->GetErrorCode();
}

bool CSimulatedSession::WaitForState(int DevId, std::int32_t Wanted, std::chrono::milliseconds Limit) const
{
    return WaitUntil([&] { return State(DevId) == Wanted; }, Limit);
}

bool CSimulatedSession::WaitForAvailablePaths(int DevId, std::size_t Count, std::chrono::milliseconds Limit) const
{
    return WaitUntil(
        [&] {
            const Stream::CDevice* Found = Device(DevId);
            // Stays 0 without a device, so waiting for a Count of 0 succeeds then too.
            std::size_t Available = 0;
            if (Found != nullptr)
                Found->ReadDataObject(
                    [&](const Stream::CDeviceData& Data) { Available = Data.CopyAvailableSignalPaths(nullptr, 0); });
            return Available == Count;
        },
        Limit);
}

bool CSimulatedSession::WaitForInitialized(int DevId) const
{
    // The paths are awaited only once the state is reached, and each wait has its own time limit.
    return WaitForState(DevId, Stream::Initialized) && WaitForAvailablePaths(DevId, OfferedPaths());
}
}  // namespace qeltest
