// Group exports: unread counts of a sample-rate group (aligning it on its first common
// timestamp the first time it is ready), unread, reset and refuse, and the first common
// timestamp of a device.

#include <cstdint>

#include "api/ExportFrame.h"
#include "qel_stream.h"

using namespace Stream::Export;

namespace
{
// The group's count once it is ready, else 0.
template <typename Count>
unsigned GroupMeasurements(int SesId, int DevId, double SampleRateFreq, Count&& Take)
{
    // The type of the first argument matters as well as its value: 0u is unsigned like the count,
    // so both branches of the conditional below and the fallback handed to WithDevice agree on one
    // type.
    return WithDevice(0u, SesId, DevId, kAnyState, [&](CSession& Session, CDevice& Device) {
        // Readiness is asked of the session, the count of the device. Take is evaluated only after
        // IsGroupReady has returned true, so the counters of a group that is not ready are not
        // read. The returned 0 alone does not tell the caller which of the two cases it was.
        return Session.IsGroupReady(Device, SampleRateFreq) ? Take(Device) : 0u;
    });
}
}  // namespace

extern "C" {

QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceGroupMinMeasurements(int SesId, int DevId, double SampleRateFreq)
{
    return Export(__func__, Query(0u, " MinMeasurements: "), In("SesId", SesId), In("DevId", DevId),
                  In("SampleRateFreq", SampleRateFreq), [&] {
                      // The same rate goes to the readiness check and to the count. For 1000.0,
                      // IsGroupReady(Device, 1000.0) runs first and
                      // GetGroupMinMeasurements(1000.0) follows; different rates would check one
                      // group and count another.
                      return GroupMeasurements(SesId, DevId, SampleRateFreq, [&](const CDevice& Device) {
                          return Device.GetGroupMinMeasurements(SampleRateFreq);
                      });
                  });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceGroupMinMeasurements(int DevId, double SampleRateFreq)
{
    // Forms without a SesId work on session 0. They carry no Export of their own, so __func__ is
    // evaluated in the session form and a call is reported once, under that form's name.
    return QEL_Stream_GetSessionDeviceGroupMinMeasurements(0, DevId, SampleRateFreq);
}

QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceGroupMaxMeasurements(int SesId, int DevId, double SampleRateFreq)
{
    return Export(__func__, Query(0u, " MaxMeasurements: "), In("SesId", SesId), In("DevId", DevId),
                  In("SampleRateFreq", SampleRateFreq), [&] {
                      // Goes through the same readiness check as the minimum, so a call to either
                      // export can be the one that aligns the group.
                      return GroupMeasurements(SesId, DevId, SampleRateFreq, [&](const CDevice& Device) {
                          return Device.GetGroupMaxMeasurements(SampleRateFreq);
                      });
                  });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceGroupMaxMeasurements(int DevId, double SampleRateFreq)
{
    return QEL_Stream_GetSessionDeviceGroupMaxMeasurements(0, DevId, SampleRateFreq);
}

QEL_STREAM_API int QEL_Stream_ResetSessionDeviceGroupMeasurements(int SesId, int DevId, double SampleRateFreq)
{
    // Unlike the two counts, this path does not ask IsGroupReady first; the request goes straight
    // to the device, and the result is a status code instead of a count.
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("SampleRateFreq", SampleRateFreq), [&] {
        return WithDevice(SesId, DevId, kAnyState, [&](CSession&, CDevice& Device) {
            // The device answers with the library's internal error value; MapErrorCode turns it
            // into the int that callers of the C interface receive.
            return MapErrorCode(Device.ResetGroupMeasurements(SampleRateFreq));
        });
    });
}

QEL_STREAM_API int QEL_Stream_ResetDeviceGroupMeasurements(int DevId, double SampleRateFreq)
{
    return QEL_Stream_ResetSessionDeviceGroupMeasurements(0, DevId, SampleRateFreq);
}

QEL_STREAM_API int QEL_Stream_UnreadSessionDeviceGroupMeasurements(int SesId, int DevId, double SampleRateFreq,
                                                                   unsigned NumMeasurements)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("SampleRateFreq", SampleRateFreq),
                  In("NumMeasurements", NumMeasurements), [&] {
                      return WithDevice(SesId, DevId, kAnyState, [&](CSession&, CDevice& Device) {
                          // NumMeasurements is handed on unchanged, so how far a group can be
                          // unread is decided by the device, and a refusal comes back through
                          // MapErrorCode.
                          return MapErrorCode(Device.UnreadGroupMeasurements(SampleRateFreq, NumMeasurements));
                      });
                  });
}

QEL_STREAM_API int QEL_Stream_UnreadDeviceGroupMeasurements(int DevId, double SampleRateFreq, unsigned NumMeasurements)
{
    return QEL_Stream_UnreadSessionDeviceGroupMeasurements(0, DevId, SampleRateFreq, NumMeasurements);
}

QEL_STREAM_API int QEL_Stream_RefuseSessionDeviceGroupInternalTimestamps(int SesId, int DevId, double SampleRateFreq,
                                                                         unsigned NumMeasurements)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("SampleRateFreq", SampleRateFreq),
                  In("NumMeasurements", NumMeasurements), [&] {
                      return WithDevice(SesId, DevId, kAnyState, [&](CSession&, CDevice& Device) {
                          // Takes the same rate and count as the unread export but calls a
                          // different device method, so the two are not interchangeable.
                          return MapErrorCode(Device.RefuseGroupInternalTimestamps(SampleRateFreq, NumMeasurements));
                      });
                  });
}

QEL_STREAM_API int QEL_Stream_RefuseDeviceGroupInternalTimestamps(int DevId, double SampleRateFreq,
                                                                  unsigned NumMeasurements)
{
    return QEL_Stream_RefuseSessionDeviceGroupInternalTimestamps(0, DevId, SampleRateFreq, NumMeasurements);
}

QEL_STREAM_API double QEL_Stream_GetSessionDeviceFirstCommonTimestamp(int SesId, int DevId)
{
    return Export(__func__, Query(0.0, " FirstCommonTimestamp: "), In("SesId", SesId), In("DevId", DevId), [&] {
        return WithDevice(0.0, SesId, DevId, kAnyState, [](CSession& Session, const CDevice& Device) {
            // The session supplies the timestamp as a 64-bit integer, converted to seconds only
            // here. A double holds 53 significant bits, so the lowest bits can be lost; callers
            // that need the exact value use the Ntp form.
            return Stream::NtpTime{Session.GetDeviceFirstCommonTimestampNtp(Device), 0}.ToSeconds();
        });
    });
}

QEL_STREAM_API double QEL_Stream_GetDeviceFirstCommonTimestamp(int DevId)
{
    return QEL_Stream_GetSessionDeviceFirstCommonTimestamp(0, DevId);
}

QEL_STREAM_API uint64_t QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp(int SesId, int DevId)
{
    // The zero is written as std::uint64_t because a plain 0 is an int, and the fallback should
    // have the same 64-bit type as the timestamp the inner lambda returns.
    return Export(
        __func__, Query(std::uint64_t{0}, " FirstCommonTimestamp: "), In("SesId", SesId), In("DevId", DevId), [&] {
            return WithDevice(std::uint64_t{0}, SesId, DevId, kAnyState, [](CSession& Session, const CDevice& Device) {
                return Session.GetDeviceFirstCommonTimestampNtp(Device);
            });
        });
}

QEL_STREAM_API uint64_t QEL_Stream_GetDeviceFirstCommonTimestampNtp(int DevId)
{
    return QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp(0, DevId);
}

}  // extern "C"
