#include "SimulatedSession.h"

#include <memory>

#include "WaitUntil.h"
#include "api/Session.h"
#include "api/System.h"
#include "core/Device.h"

namespace qeltest
{
Stream::CDevice* CSimulatedSession::Device(int DevId) const
{
    const std::shared_ptr<Stream::CSession> Session = Stream::CSystem::Instance().FindSession(SesId());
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

bool CSimulatedSession::WaitForInitialized(int DevId) const
{
    return WaitForState(DevId, Stream::Initialized);
}
}  // namespace qeltest
