// Device status exports: state, error, their texts, fill levels, alive counter and device time of
// one device.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "api/ExportFrame.h"
#include "api/StateCodes.h"
#include "core/DeviceData.h"
#include "qel_stream.h"

using namespace Stream::Export;

namespace
{
using Stream::CDeviceData;

// Code of the information records for a device that is not in its session.
constexpr int kUnknownDevice = -1;

// Holds the text at full length, so a describer need not know the size of the caller's field;
// WriteInformation does the cutting.
struct Information
{
    int Code;
    std::string Text;
};

// The text cut to the field, NUL-terminated.
void WriteInformation(QEL_Stream_Info& Info, const Information& From)
{
    Info.Code = From.Code;
    // One byte is kept for the terminator: in a 64-byte field a text of 100 characters is cut to
    // 63 and the NUL goes to index 63, while a text of 10 ends at index 10. The sizeof relies on
    // Text being an array, not a pointer. Bytes behind the NUL keep their old content.
    const std::size_t Length = std::min(From.Text.size(), sizeof(Info.Text) - 1);
    std::memcpy(Info.Text, From.Text.data(), Length);
    Info.Text[Length] = '\0';
}

// The record of a device: Describe(device) when it is in the session, else {-1, Unknown} and -3;
// an absent session leaves the record alone, a null record is never written.
template <typename Describer>
int ReadInformation(int SesId, int DevId, QEL_Stream_Info* Info, const char* Unknown, Describer&& Describe)
{
    // Checked ahead of the lookup, so a null record gives kBadArgument whatever the ids are.
    if (Info == nullptr)
        return kBadArgument;
    // Looks the device up directly instead of through WithDevice, because an absent session and an
    // absent device are treated differently: only the second fills the record.
    const FoundDevice Found = LookUpDevice(SesId, DevId, kAnyState);
    if (Found.Session == nullptr)
        return kUnknownId;
    if (Found.Device == nullptr)
    {
        WriteInformation(*Info, {kUnknownDevice, Unknown});
        return kUnknownId;
    }
    WriteInformation(*Info, Describe(*Found.Device));
    // Says that the record was filled, not that the device is well: a device in Error also gives 0
    // and carries its error inside the record.
    return 0;
}

// Read(data object) of a device in its session; Empty without the device or its data object.
template <typename Result, typename Reader>
Result ReadDataObject(Result Empty, int SesId, int DevId, Reader&& Read)
{
    // The type of Empty fixes Result, and with it the return type of the whole read: 0u gives
    // unsigned, 0.0 gives double. The caller can't tell a missing device from a real zero.
    return WithDevice(Empty, SesId, DevId, kAnyState, [&](CSession&, const CDevice& Device) {
        Result Value = Empty;
        // The value leaves through the captured local. Without a data object the visitor does not
        // run and Value stays Empty.
        Device.ReadDataObject([&](const CDeviceData& Data) { Value = Read(Data); });
        return Value;
    });
}
}  // namespace

extern "C" {

QEL_STREAM_API int QEL_Stream_GetSessionDeviceState(int SesId, int DevId)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), [&] {
        // kAnyState, because the state has to be readable in Idle and Error too.
        return WithDevice(SesId, DevId, kAnyState,
                          [](CSession&, const CDevice& Device) { return StateCode(Device.GetState()); });
    });
}

QEL_STREAM_API int QEL_Stream_GetDeviceState(int DevId)
{
    return QEL_Stream_GetSessionDeviceState(0, DevId);
}

QEL_STREAM_API int QEL_Stream_GetSessionDeviceStateEx(int SesId, int DevId)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), [&] {
        // Differs from the plain state export for two states only: Providing gives 3 and
        // Synchronized 4, where the other gives 2 for both.
        return WithDevice(SesId, DevId, kAnyState,
                          [](CSession&, const CDevice& Device) { return ExtendedStateCode(Device.GetState()); });
    });
}

QEL_STREAM_API int QEL_Stream_GetDeviceStateEx(int DevId)
{
    return QEL_Stream_GetSessionDeviceStateEx(0, DevId);
}

QEL_STREAM_API int QEL_Stream_GetSessionDeviceError(int SesId, int DevId)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), [&] {
        // The device keeps an internal error code; callers get it in the numbering of the exported
        // interface, as in the error record below.
        return WithDevice(SesId, DevId, kAnyState,
                          [](CSession&, const CDevice& Device) { return MapErrorCode(Device.GetError()); });
    });
}

QEL_STREAM_API int QEL_Stream_GetDeviceError(int DevId)
{
    return QEL_Stream_GetSessionDeviceError(0, DevId);
}

QEL_STREAM_API int QEL_Stream_ReadSessionDeviceStateInfo(int SesId, int DevId, QEL_Stream_Info* StateInfo)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), [&] {
        // The text given here is used only when the session exists and the device does not.
        return ReadInformation(SesId, DevId, StateInfo, "Unknown state", [](const CDevice& Device) {
            // One read of the state word gives code and text alike.
            const std::int32_t State = Device.GetState();
            // The extended code, so the record agrees with the StateEx export: a Providing device
            // has 3 here, while the plain state export returns 2.
            return Information{ExtendedStateCode(State), CDevice::GetStateText(State)};
        });
    });
}

QEL_STREAM_API int QEL_Stream_ReadDeviceStateInfo(int DevId, QEL_Stream_Info* StateInfo)
{
    return QEL_Stream_ReadSessionDeviceStateInfo(0, DevId, StateInfo);
}

QEL_STREAM_API int QEL_Stream_ReadSessionDeviceErrorInfo(int SesId, int DevId, QEL_Stream_Info* ErrorInfo)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), [&] {
        return ReadInformation(SesId, DevId, ErrorInfo, "General streaming error", [](const CDevice& Device) {
            // Describes the device whether or not it has failed, so the record is also filled for
            // a device without an error.
            return Information{MapErrorCode(Device.GetError()), Device.GetErrorInfo()};
        });
    });
}

QEL_STREAM_API int QEL_Stream_ReadDeviceErrorInfo(int DevId, QEL_Stream_Info* ErrorInfo)
{
    return QEL_Stream_ReadSessionDeviceErrorInfo(0, DevId, ErrorInfo);
}

QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceCurrFillLevel(int SesId, int DevId)
{
    return Export(__func__, Query(0u, " CurrFillLevel: "), In("SesId", SesId), In("DevId", DevId), [&] {
        // The data object is only lent to the visitor for the call, so the lambda returns the
        // number and keeps no reference. A 0 means an empty level as well as no device or no data
        // object.
        return ReadDataObject(0u, SesId, DevId, [](const CDeviceData& Data) { return Data.GetCurrFillLevel(); });
    });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceCurrFillLevel(int DevId)
{
    return QEL_Stream_GetSessionDeviceCurrFillLevel(0, DevId);
}

QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceMaxFillLevel(int SesId, int DevId)
{
    return Export(__func__, Query(0u, " MaxFillLevel: "), In("SesId", SesId), In("DevId", DevId), [&] {
        return ReadDataObject(0u, SesId, DevId, [](const CDeviceData& Data) { return Data.GetMaxFillLevel(); });
    });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceMaxFillLevel(int DevId)
{
    return QEL_Stream_GetSessionDeviceMaxFillLevel(0, DevId);
}

QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceAliveCounter(int SesId, int DevId)
{
    return Export(__func__, Query(0u, " AliveCounter: "), In("SesId", SesId), In("DevId", DevId), [&] {
        // Read from the data object, so the result falls to 0 when the device has none, whatever
        // an earlier call gave.
        return ReadDataObject(0u, SesId, DevId, [](const CDeviceData& Data) { return Data.GetAliveCounter(); });
    });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceAliveCounter(int DevId)
{
    return QEL_Stream_GetSessionDeviceAliveCounter(0, DevId);
}

QEL_STREAM_API double QEL_Stream_GetSessionDeviceConnectionTime(int SesId, int DevId)
{
    return Export(__func__, Query(0.0, " ConnectionTime: "), In("SesId", SesId), In("DevId", DevId), [&] {
        // The time belongs to the data object too: a device that is in the session but has no such
        // object gives 0.0.
        return ReadDataObject(0.0, SesId, DevId,
                              [](const CDeviceData& Data) { return Data.GetDeviceTime().ToSeconds(); });
    });
}

QEL_STREAM_API double QEL_Stream_GetDeviceConnectionTime(int DevId)
{
    return QEL_Stream_GetSessionDeviceConnectionTime(0, DevId);
}

QEL_STREAM_API uint64_t QEL_Stream_GetSessionDeviceConnectionTimeNtp(int SesId, int DevId)
{
    return Export(__func__, Query(std::uint64_t{0}, " ConnectionTime: "), In("SesId", SesId), In("DevId", DevId), [&] {
        // The typed zero matters: a plain 0 would make Result an int and narrow the 64-bit time.
        // The same zero goes to Query, so the frame and the read agree on the type.
        return ReadDataObject(std::uint64_t{0}, SesId, DevId,
                              [](const CDeviceData& Data) { return Data.GetDeviceTime().ToNtp(); });
    });
}

QEL_STREAM_API uint64_t QEL_Stream_GetDeviceConnectionTimeNtp(int DevId)
{
    return QEL_Stream_GetSessionDeviceConnectionTimeNtp(0, DevId);
}

}  // extern "C"
