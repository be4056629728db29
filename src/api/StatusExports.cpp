// Device status exports: state and error codes of one device.

#include "api/ExportFrame.h"
#include "qel_stream.h"

using namespace Stream::Export;

namespace
{
constexpr int kIdle = -5;
constexpr int kPrepared = 1;
constexpr int kMeasuring = 2;

// The state word as QEL_Stream_GetSessionDeviceState reports it; unknown values read as 0.
int StateCode(std::int32_t State)
{
    switch (State)
    {
    case Stream::Idle:
        return kIdle;
    case Stream::Running:
    case Stream::Providing:
    case Stream::Synchronized:
        return kMeasuring;
    case Stream::Error:
        return kInError;
    case Stream::StartPrepared:
    case Stream::StopPrepared:
        return kPrepared;
    default:
        return 0;
    }
}

}  // namespace

extern "C" {

QEL_STREAM_API int QEL_Stream_GetSessionDeviceState(int SesId, int DevId)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), [&] {
        return WithDevice(SesId, DevId, kAnyState,
                          [](CSession&, const CDevice& Device) { return StateCode(Device.GetState()); });
    });
}

QEL_STREAM_API int QEL_Stream_GetDeviceState(int DevId)
{
    return QEL_Stream_GetSessionDeviceState(0, DevId);
}

QEL_STREAM_API int QEL_Stream_GetSessionDeviceError(int SesId, int DevId)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), [&] {
        return WithDevice(SesId, DevId, kAnyState,
                          [](CSession&, const CDevice& Device) { return MapErrorCode(Device.GetError()); });
    });
}

QEL_STREAM_API int QEL_Stream_GetDeviceError(int DevId)
{
    return QEL_Stream_GetSessionDeviceError(0, DevId);
}

}  // extern "C"
