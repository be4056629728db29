// Signal read exports: values, timestamps, positions, unread and counts of one signal.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "api/ExportFrame.h"
#include "core/Device.h"
#include "core/Signal.h"
#include "core/SignalData.h"
#include "qel_stream.h"

namespace
{
using namespace Stream::Export;
using Stream::CDevice;
using Stream::CSignal;
using Stream::CSignalData;
using Stream::EError;

constexpr unsigned kNoPosition = 0xFFFFFFFFu;
const std::initializer_list<std::int32_t> kMeasuring = {Stream::Running, Stream::Providing, Stream::Synchronized};

bool IsKind(const CSignal& Signal, std::int32_t Kind)
{
    return Signal.RingBuffersType == Kind;
}

bool IsAnyKind(const CSignal& Signal, std::initializer_list<std::int32_t> Kinds)
{
    return std::find(Kinds.begin(), Kinds.end(), Signal.RingBuffersType) != Kinds.end();
}

// A null output buffer reads nothing; a null count output is not written.
unsigned Capacity(const void* Buffer, unsigned Count)
{
    return Buffer == nullptr ? 0 : Count;
}

// The four reads: kind test, signal data lookup, the read, and the code kept on the signal.
template <typename Reader>
int ReadSignal(int SesId, int DevId, int SigId, std::initializer_list<std::int32_t> Kinds, unsigned* Count,
               Reader&& DoRead)
{
    return WithSignal(SesId, DevId, kMeasuring, SigId, [&](CDevice&, CSignal& Signal) {
        if (!IsAnyKind(Signal, Kinds))
            return MapErrorCode(Stream::WrongConfiguration);
        const std::shared_ptr<CSignalData> Data = Signal.SignalData.Get();
        EError Code = Stream::SignalDataObjectNotAvailable;
        if (Data)
        {
            std::uint32_t Read = 0;
            Code = DoRead(*Data, Signal, Read);
            if (Count != nullptr)
                *Count = Read;
        }
        if (Code != Stream::Ok)
            Signal.ErrorCode.store(Code);
        return MapErrorCode(Code);
    });
}

// The signal for the position, unread and count functions, which store nothing on it.
std::shared_ptr<CSignal> LookUpSignal(int SesId, int DevId, int SigId, bool Measuring)
{
    CDevice* Device = FindDevice(SesId, DevId);
    if (Device == nullptr || (Measuring && CheckState(*Device, kMeasuring) != 0))
        return nullptr;
    return FindSignal(*Device, SigId);
}

unsigned GetMeasurementPos(int SesId, int DevId, int SigId)
{
    const std::shared_ptr<CSignal> Signal = LookUpSignal(SesId, DevId, SigId, false);
    const std::shared_ptr<CSignalData> Data = Signal ? Signal->SignalData.Get() : nullptr;
    if (!Data)
        return kNoPosition;
    if (IsKind(*Signal, Stream::Values))
        return static_cast<unsigned>(Data->GetValuesPos());
    if (IsKind(*Signal, Stream::Timestamps))
        return static_cast<unsigned>(Data->GetTimestampsPos());
    return kNoPosition;
}

// Fill levels of a kind-0 signal's two rings, 0 and 0 in every other case.
template <typename Pick>
unsigned GetSignalMeasurements(int SesId, int DevId, int SigId, Pick&& Choose)
{
    const std::shared_ptr<CSignal> Signal = LookUpSignal(SesId, DevId, SigId, true);
    if (!Signal || !IsKind(*Signal, Stream::ValuesAndTimestamps))
        return 0;
    const std::shared_ptr<CSignalData> Data = Signal->SignalData.Get();
    return Data ? Choose(Data->GetValuesFillLevel(), Data->GetTimestampsFillLevel()) : 0;
}
}  // namespace

extern "C" {

QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceSignalMeasurementPos(int SesId, int DevId, int SigId)
{
    const char* const Name = "QEL_Stream_GetSessionDeviceSignalMeasurementPos";
    return Guard(Name, kNoPosition, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId));
        const unsigned Pos = GetMeasurementPos(SesId, DevId, SigId);
        LogExit(Name, " MeasurementPos: ", Pos);
        return Pos;
    });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceSignalMeasurementPos(int DevId, int SigId)
{
    return QEL_Stream_GetSessionDeviceSignalMeasurementPos(0, DevId, SigId);
}

QEL_STREAM_API int QEL_Stream_UnreadSessionDeviceSignalMeasurements(int SesId, int DevId, int SigId,
                                                                    unsigned NumMeasurements)
{
    const char* const Name = "QEL_Stream_UnreadSessionDeviceSignalMeasurements";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId),
                 In("NumMeasurements", NumMeasurements));
        const int Result = WithDevice(SesId, DevId, [&](Stream::CSession&, CDevice& Device) {
            const std::shared_ptr<CSignal> Signal = FindSignal(Device, SigId);
            if (!Signal)
                return kUnknownId;
            if (IsKind(*Signal, Stream::ValuesAndTimestamps))
                return MapErrorCode(Stream::WrongConfiguration);
            const std::shared_ptr<CSignalData> Data = Signal->SignalData.Get();
            if (!Data)
                return MapErrorCode(Stream::SignalDataObjectNotAvailable);
            if (IsKind(*Signal, Stream::Values))
                Data->UnreadValues(NumMeasurements);
            else
                Data->UnreadTimestamps(NumMeasurements);
            return 0;
        });
        LogRetCode(Name, Result);
        return Result;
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
    const char* const Name = "QEL_Stream_ReadSessionDeviceSignalMeasurements";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId),
                 In("NumMeasurements", NumMeasurements), In("StartOffset", StartOffset));
        const unsigned Count = Capacity(Measurements, NumMeasurements);
        const int Result = ReadSignal(SesId, DevId, SigId, {Stream::Values, Stream::Timestamps}, NumMeasurementsRead,
                                      [&](CSignalData& Data, const CSignal& Signal, std::uint32_t& Read) {
                                          if (IsKind(Signal, Stream::Values))
                                              return Data.ReadValues(Measurements, Count, false, Read, StartOffset);
                                          return Data.ReadTimestamps(Measurements, Count, false, Read, StartOffset);
                                      });
        LogRetCode(Name, Result, " NumMeasurementsRead: ", NumMeasurementsRead);
        return Result;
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
    const char* const Name = "QEL_Stream_GetSessionDeviceSignalMinMeasurements";
    return Guard(Name, 0u, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId));
        const unsigned Count = GetSignalMeasurements(
            SesId, DevId, SigId, [](unsigned Values, unsigned Stamps) { return std::min(Values, Stamps); });
        LogExit(Name, " MinMeasurements: ", Count);
        return Count;
    });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceSignalMinMeasurements(int DevId, int SigId)
{
    return QEL_Stream_GetSessionDeviceSignalMinMeasurements(0, DevId, SigId);
}

QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceSignalMaxMeasurements(int SesId, int DevId, int SigId)
{
    const char* const Name = "QEL_Stream_GetSessionDeviceSignalMaxMeasurements";
    return Guard(Name, 0u, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId));
        const unsigned Count = GetSignalMeasurements(
            SesId, DevId, SigId, [](unsigned Values, unsigned Stamps) { return std::max(Values, Stamps); });
        LogExit(Name, " MaxMeasurements: ", Count);
        return Count;
    });
}

QEL_STREAM_API unsigned QEL_Stream_GetDeviceSignalMaxMeasurements(int DevId, int SigId)
{
    return QEL_Stream_GetSessionDeviceSignalMaxMeasurements(0, DevId, SigId);
}

QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalValues(int SesId, int DevId, int SigId, double* Values,
                                                            unsigned MaxValues, unsigned* NumValuesRead)
{
    const char* const Name = "QEL_Stream_ReadSessionDeviceSignalValues";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), In("MaxValues", MaxValues));
        const unsigned Count = Capacity(Values, MaxValues);
        const int Result = ReadSignal(SesId, DevId, SigId, {Stream::ValuesAndTimestamps}, NumValuesRead,
                                      [&](CSignalData& Data, const CSignal&, std::uint32_t& Read) {
                                          return Data.ReadValues(Values, Count, true, Read, 0);
                                      });
        LogRetCode(Name, Result, " NumValuesRead: ", NumValuesRead);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_ReadDeviceSignalValues(int DevId, int SigId, double* Values, unsigned MaxValues,
                                                     unsigned* NumValuesRead)
{
    return QEL_Stream_ReadSessionDeviceSignalValues(0, DevId, SigId, Values, MaxValues, NumValuesRead);
}

QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalTimestamps(int SesId, int DevId, int SigId, double* Timestamps,
                                                                unsigned MaxTimestamps, unsigned* NumTimestampsRead)
{
    const char* const Name = "QEL_Stream_ReadSessionDeviceSignalTimestamps";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), In("MaxTimestamps", MaxTimestamps));
        const unsigned Count = Capacity(Timestamps, MaxTimestamps);
        const int Result = ReadSignal(SesId, DevId, SigId, {Stream::ValuesAndTimestamps}, NumTimestampsRead,
                                      [&](CSignalData& Data, const CSignal&, std::uint32_t& Read) {
                                          return Data.ReadTimestamps(Timestamps, Count, true, Read, 0);
                                      });
        LogRetCode(Name, Result, " NumTimestampsRead: ", NumTimestampsRead);
        return Result;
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
    const char* const Name = "QEL_Stream_ReadSessionDeviceSignalTimestampsNtp";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), In("MaxTimestamps", MaxTimestamps));
        const unsigned Count = Capacity(Timestamps, MaxTimestamps);
        const int Result = ReadSignal(SesId, DevId, SigId, {Stream::ValuesAndTimestamps}, NumTimestampsRead,
                                      [&](CSignalData& Data, const CSignal&, std::uint32_t& Read) {
                                          return Data.ReadTimestampsNtp(Timestamps, Count, Read);
                                      });
        LogRetCode(Name, Result, " NumTimestampsRead: ", NumTimestampsRead);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_ReadDeviceSignalTimestampsNtp(int DevId, int SigId, uint64_t* Timestamps,
                                                            unsigned MaxTimestamps, unsigned* NumTimestampsRead)
{
    return QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(0, DevId, SigId, Timestamps, MaxTimestamps,
                                                           NumTimestampsRead);
}
}
