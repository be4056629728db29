// Signal read exports: values, timestamps, positions, unread and counts of one signal.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "api/ExportFrame.h"
#include "core/SignalData.h"
#include "qel_stream.h"

using namespace Stream::Export;

namespace
{
using Stream::CSignalData;
using Stream::EError;

// Serves both as the position export's fallback and as the answer of MeasurementPos for a signal
// without one single position, so a caller can't tell an unknown signal from a signal of kind
// ValuesAndTimestamps by the result.
constexpr unsigned kNoPosition = 0xFFFFFFFFu;
// The reads and the fill level exports ask for one of these states. The position and unread
// exports pass kAnyState instead, so they are not tied to a measuring device.
const States kMeasuring = {Stream::Running, Stream::Providing, Stream::Synchronized};

bool IsKind(const CSignal& Signal, std::int32_t Kind)
{
    return Signal.RingBuffersType == Kind;
}

// Membership test on the kind list of a read, such as {Values, Timestamps} for the measurements
// export; with a single entry it equals IsKind.
bool IsAnyKind(const CSignal& Signal, std::initializer_list<std::int32_t> Kinds)
{
    return std::find(Kinds.begin(), Kinds.end(), Signal.RingBuffersType) != Kinds.end();
}

// The four reads: a null count output is refused before anything else, so nothing is consumed
// unreported; then the kind test; a null buffer then reads nothing and gives 0 with a count of 0;
// else the signal data lookup, the read, and the code kept on the signal.
template <typename Reader>
int ReadSignal(int SesId, int DevId, int SigId, std::initializer_list<std::int32_t> Kinds, const void* Buffer,
               unsigned* Count, Reader&& DoRead)
{
    // Tested ahead of the lookup, so a null count gives kBadArgument even when the session, device
    // or signal id is unknown.
    if (Count == nullptr)
        return kBadArgument;
    // Signal is taken non-const here, unlike in the other lambdas of this file, because a failed
    // read writes to its ErrorCode.
    return WithSignal(SesId, DevId, kMeasuring, SigId, [&](CDevice&, CSignal& Signal) {
        // A wrong kind is returned but not kept on the signal: only a code that reaches the store
        // below is. The count output is not written here either.
        if (!IsAnyKind(Signal, Kinds))
            return MapErrorCode(Stream::WrongConfiguration);
        if (Buffer == nullptr)
        {
            *Count = 0;
            return 0;
        }
        // The local shared_ptr keeps the data object alive until the read is over, even if the
        // signal lets go of its own pointer meanwhile.
        const std::shared_ptr<CSignalData> Data = Signal.SignalData.Get();
        // Starts as the failure of a signal without a data object and is replaced by the reader's
        // code, so both kinds of failure take the same way through the store and the mapping.
        EError Code = Stream::SignalDataObjectNotAvailable;
        if (Data)
        {
            // Copied to the count whatever the reader returns: a reader that fails before it sets
            // Read reports 0, one that fails after 5 items and has set Read to 5 reports 5.
            std::uint32_t Read = 0;
            Code = DoRead(*Data, Signal, Read);
            *Count = Read;
        }
        // The signal keeps the internal code while the caller gets the mapped one. Ok is not
        // stored, so a successful read leaves an earlier error on the signal in place.
        if (Code != Stream::Ok)
            Signal.ErrorCode.store(Code);
        return MapErrorCode(Code);
    });
}

// Picks the ring by kind: the values ring for Values, the timestamps ring for Timestamps. A
// ValuesAndTimestamps signal fills two rings, so no one number describes it and it falls through
// to kNoPosition, as does a signal without a data object.
unsigned MeasurementPos(const CSignal& Signal)
{
    const std::shared_ptr<CSignalData> Data = Signal.SignalData.Get();
    if (!Data)
        return kNoPosition;
    if (IsKind(Signal, Stream::Values))
        return static_cast<unsigned>(Data->GetValuesPos());
    if (IsKind(Signal, Stream::Timestamps))
        return static_cast<unsigned>(Data->GetTimestampsPos());
    return kNoPosition;
}

// Hands the count to the ring of the signal's kind. A signal with two rings is refused first,
// because one count would not say which ring it is for. Failures are only returned, not stored on
// the signal as in ReadSignal.
int UnreadMeasurements(const CSignal& Signal, unsigned NumMeasurements)
{
    if (IsKind(Signal, Stream::ValuesAndTimestamps))
        return MapErrorCode(Stream::WrongConfiguration);
    const std::shared_ptr<CSignalData> Data = Signal.SignalData.Get();
    if (!Data)
        return MapErrorCode(Stream::SignalDataObjectNotAvailable);
    // ValuesAndTimestamps has returned already, so the else branch takes Timestamps and needs no
    // test of its own.
    if (IsKind(Signal, Stream::Values))
        Data->UnreadValues(NumMeasurements);
    else
        Data->UnreadTimestamps(NumMeasurements);
    // Says that the count was handed to a ring, not how many measurements the ring gave back.
    return 0;
}

// Fill levels of a measuring kind-0 signal's two rings, 0 in every other case.
template <typename Pick>
unsigned SignalMeasurements(int SesId, int DevId, int SigId, Pick&& Choose)
{
    // The leading 0u is the fallback for a failed lookup. A result of 0 can therefore mean empty
    // rings, another kind, a device that is not measuring or an unknown id.
    return WithSignal(0u, SesId, DevId, kMeasuring, SigId, [&](CDevice&, const CSignal& Signal) {
        const std::shared_ptr<CSignalData> Data = Signal.SignalData.Get();
        if (!Data || !IsKind(Signal, Stream::ValuesAndTimestamps))
            return 0u;
        // With 12 values and 10 timestamps waiting, the min export gives 10 and the max export 12.
        // The cast keeps both returns of the lambda unsigned, which the deduced return type
        // requires.
        return static_cast<unsigned>(Choose(Data->GetValuesFillLevel(), Data->GetTimestampsFillLevel()));
    });
}
}  // namespace

extern "C" {

QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceSignalMeasurementPos(int SesId, int DevId, int SigId)
{
    // kNoPosition is given twice: to Query for the export frame and to WithSignal as the result of
    // a failed lookup. The two have to agree.
    return Export(__func__, Query(kNoPosition, " MeasurementPos: "), In("SesId", SesId), In("DevId", DevId),
                  In("SigId", SigId), [&] {
                      return WithSignal(kNoPosition, SesId, DevId, kAnyState, SigId,
                                        [](CDevice&, const CSignal& Signal) { return MeasurementPos(Signal); });
                  });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceSignalMeasurementPos(int DevId, int SigId)
{
    // The exports without a session id stand for session 0 and only forward. The frame takes its
    // name from __func__ inside the session variant, so both ways in run under that one name.
    return QEL_Stream_GetSessionDeviceSignalMeasurementPos(0, DevId, SigId);
}

QEL_STREAM_API int QEL_Stream_UnreadSessionDeviceSignalMeasurements(int SesId, int DevId, int SigId,
                                                                    unsigned NumMeasurements)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId),
                  In("NumMeasurements", NumMeasurements), [&] {
                      return WithSignal(SesId, DevId, kAnyState, SigId, [&](CDevice&, const CSignal& Signal) {
                          return UnreadMeasurements(Signal, NumMeasurements);
                      });
                  });
}

QEL_STREAM_API int QEL_Stream_UnreadDeviceSignalMeasurements(int DevId, int SigId, unsigned NumMeasurements)
{
    return QEL_Stream_UnreadSessionDeviceSignalMeasurements(0, DevId, SigId, NumMeasurements);
}

QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalMeasurements(int SesId, int DevId, int SigId, double* Measurements,
                                                                  unsigned NumMeasurements,
                                                                  unsigned* NumMeasurementsRead, unsigned StartOffset)
{
    return Export(
        __func__, ReadCount(" NumMeasurementsRead: ", NumMeasurementsRead), In("SesId", SesId), In("DevId", DevId),
        In("SigId", SigId), In("NumMeasurements", NumMeasurements), In("StartOffset", StartOffset), [&] {
            // Admits the two single-ring kinds, which is why the reader can take any signal that
            // is not of kind Values as Timestamps.
            return ReadSignal(SesId, DevId, SigId, {Stream::Values, Stream::Timestamps}, Measurements,
                              NumMeasurementsRead, [&](CSignalData& Data, const CSignal& Signal, std::uint32_t& Read) {
                                  // These reads pass false and the caller's StartOffset; the
                                  // separate values and timestamps exports pass true and offset 0
                                  // to the same methods.
                                  if (IsKind(Signal, Stream::Values))
                                      return Data.ReadValues(Measurements, NumMeasurements, false, Read, StartOffset);
                                  return Data.ReadTimestamps(Measurements, NumMeasurements, false, Read, StartOffset);
                              });
        });
}

QEL_STREAM_API int QEL_Stream_ReadDeviceSignalMeasurements(int DevId, int SigId, double* Measurements,
                                                           unsigned NumMeasurements, unsigned* NumMeasurementsRead,
                                                           unsigned StartOffset)
{
    return QEL_Stream_ReadSessionDeviceSignalMeasurements(0, DevId, SigId, Measurements, NumMeasurements,
                                                          NumMeasurementsRead, StartOffset);
}

QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceSignalMinMeasurements(int SesId, int DevId, int SigId)
{
    return Export(
        __func__, Query(0u, " MinMeasurements: "), In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), [&] {
            // The smaller level: at the time of the call both rings held at least this many
            // entries.
            return SignalMeasurements(SesId, DevId, SigId,
                                      [](unsigned Values, unsigned Stamps) { return std::min(Values, Stamps); });
        });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceSignalMinMeasurements(int DevId, int SigId)
{
    return QEL_Stream_GetSessionDeviceSignalMinMeasurements(0, DevId, SigId);
}

QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceSignalMaxMeasurements(int SesId, int DevId, int SigId)
{
    return Export(
        __func__, Query(0u, " MaxMeasurements: "), In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), [&] {
            // The larger level: a buffer with this many elements has room for what either ring
            // held at the time of the call.
            return SignalMeasurements(SesId, DevId, SigId,
                                      [](unsigned Values, unsigned Stamps) { return std::max(Values, Stamps); });
        });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceSignalMaxMeasurements(int DevId, int SigId)
{
    return QEL_Stream_GetSessionDeviceSignalMaxMeasurements(0, DevId, SigId);
}

QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalValues(int SesId, int DevId, int SigId, double* Values,
                                                            unsigned MaxValues, unsigned* NumValuesRead)
{
    return Export(__func__, ReadCount(" NumValuesRead: ", NumValuesRead), In("SesId", SesId), In("DevId", DevId),
                  In("SigId", SigId), In("MaxValues", MaxValues), [&] {
                      // Takes only signals with both rings. A Values or Timestamps signal gets the
                      // WrongConfiguration code here and is read through the measurements export.
                      return ReadSignal(SesId, DevId, SigId, {Stream::ValuesAndTimestamps}, Values, NumValuesRead,
                                        [&](CSignalData& Data, const CSignal&, std::uint32_t& Read) {
                                            return Data.ReadValues(Values, MaxValues, true, Read, 0);
                                        });
                  });
}

QEL_STREAM_API int QEL_Stream_ReadDeviceSignalValues(int DevId, int SigId, double* Values, unsigned MaxValues,
                                                     unsigned* NumValuesRead)
{
    return QEL_Stream_ReadSessionDeviceSignalValues(0, DevId, SigId, Values, MaxValues, NumValuesRead);
}

// Values and timestamps are fetched by separate calls, each with its own limit and count, so a
// caller that pairs them must compare the two counts.
QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalTimestamps(int SesId, int DevId, int SigId, double* Timestamps,
                                                                unsigned MaxTimestamps, unsigned* NumTimestampsRead)
{
    return Export(__func__, ReadCount(" NumTimestampsRead: ", NumTimestampsRead), In("SesId", SesId),
                  In("DevId", DevId), In("SigId", SigId), In("MaxTimestamps", MaxTimestamps), [&] {
                      return ReadSignal(SesId, DevId, SigId, {Stream::ValuesAndTimestamps}, Timestamps,
                                        NumTimestampsRead, [&](CSignalData& Data, const CSignal&, std::uint32_t& Read) {
                                            return Data.ReadTimestamps(Timestamps, MaxTimestamps, true, Read, 0);
                                        });
                  });
}

QEL_STREAM_API int QEL_Stream_ReadDeviceSignalTimestamps(int DevId, int SigId, double* Timestamps,
                                                         unsigned MaxTimestamps, unsigned* NumTimestampsRead)
{
    return QEL_Stream_ReadSessionDeviceSignalTimestamps(0, DevId, SigId, Timestamps, MaxTimestamps, NumTimestampsRead);
}

QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(int SesId, int DevId, int SigId,
                                                                   uint64_t* Timestamps, unsigned MaxTimestamps,
                                                                   unsigned* NumTimestampsRead)
{
    return Export(__func__, ReadCount(" NumTimestampsRead: ", NumTimestampsRead), In("SesId", SesId),
                  In("DevId", DevId), In("SigId", SigId), In("MaxTimestamps", MaxTimestamps), [&] {
                      return ReadSignal(SesId, DevId, SigId, {Stream::ValuesAndTimestamps}, Timestamps,
                                        NumTimestampsRead, [&](CSignalData& Data, const CSignal&, std::uint32_t& Read) {
                                            // This reader takes neither a flag nor an offset, and
                                            // it fills 64-bit integers where ReadTimestamps fills
                                            // doubles.
                                            return Data.ReadTimestampsNtp(Timestamps, MaxTimestamps, Read);
                                        });
                  });
}

QEL_STREAM_API int QEL_Stream_ReadDeviceSignalTimestampsNtp(int DevId, int SigId, uint64_t* Timestamps,
                                                            unsigned MaxTimestamps, unsigned* NumTimestampsRead)
{
    return QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(0, DevId, SigId, Timestamps, MaxTimestamps,
                                                           NumTimestampsRead);
}

}  // extern "C"
