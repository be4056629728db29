#include "api/ExportFrame.h"

namespace Stream::Export
{
namespace
{
// 0 when the device is in one of the states (or none is required), else kInError or kWrongState.
int CheckState(const CDevice& Device, States Required)
{
    if (Required.size() == 0)
        return 0;
    const std::int32_t State = Device.GetState();
    for (const std::int32_t Allowed : Required)
        if (State == Allowed)
            return 0;
    return State == Error ? kInError : kWrongState;
}
}  // namespace

FoundDevice LookUpDevice(int SesId, int DevId, States Required)
{
    FoundDevice Found;
    Found.Session = FindSession(SesId);
    Found.Device = Found.Session == nullptr ? nullptr : Found.Session->FindDevice(DevId);
    if (Found.Device != nullptr)
        Found.Code = CheckState(*Found.Device, Required);
    return Found;
}

FoundSignal LookUpSignal(int SesId, int DevId, States Required, int SigId)
{
    FoundSignal Found;
    static_cast<FoundDevice&>(Found) = LookUpDevice(SesId, DevId, Required);
    if (Found.Code != 0)
        return Found;
    Found.Signal = Found.Device->GetSignal(SigId);
    Found.Code = Found.Signal == nullptr ? kUnknownId : 0;
    return Found;
}
}  // namespace Stream::Export
