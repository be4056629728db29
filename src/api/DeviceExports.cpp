// Device and signal set-up exports.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/ExportFrame.h"
#include "core/Device.h"
#include "core/Signal.h"
#include "qel_stream.h"
#include "transport/CommunicationServices.h"

using namespace Stream::Export;
using Stream::CDevice;
using Stream::CSession;
using Stream::CSignal;

namespace
{
const std::initializer_list<std::int32_t> ReadyStates = {Stream::Initialized};
const std::initializer_list<std::int32_t> MeasuringStates = {Stream::Running, Stream::Providing, Stream::Synchronized};
// Disconnecting and reconnecting leave a device in Error alone, so they never give kInError.
const std::initializer_list<std::int32_t> RemovableStates = {Stream::Idle, Stream::Initialized, Stream::Error,
                                                             Stream::StartPrepared, Stream::StopPrepared};

bool ValidServices(const QEL_Stream_Service* Services, std::size_t NumServices)
{
    if (NumServices == 0)
        return true;
    if (Services == nullptr)
        return false;
    for (std::size_t Index = 0; Index < NumServices; ++Index)
        if (!IsTerminated(Services[Index].Name))
            return false;
    return true;
}

// The services in use, as names and ports, for the TRACE records.
std::vector<std::pair<std::string, std::uint16_t>> ServicesInUse(const QEL_Stream_Service* Services,
                                                                 std::size_t NumServices)
{
    if (NumServices == 0)
        return {{"daqStream", 7411}, {"http", 80}};
    std::vector<std::pair<std::string, std::uint16_t>> InUse;
    for (std::size_t Index = 0; Index < NumServices; ++Index)
    {
        const QEL_Stream_Service& Service = Services[Index];
        InUse.emplace_back(Service.Name, Service.Port);
    }
    return InUse;
}

void LogServices(const char* Function, const QEL_Stream_Service* Services, std::size_t NumServices)
{
    const auto InUse = ServicesInUse(Services, NumServices);
    LogTrace([&](std::ostream& Out) { Out << Function << " - NumServices: " << InUse.size(); });
    for (const auto& Service : InUse)
        LogTrace([&](std::ostream& Out) {
            Out << Function << " - Service: " << Service.first << " Port: " << Service.second;
        });
}

int ConnectNewDevice(CSession& Session, int DevId, const char* IPAddr, const QEL_Stream_Service* Services,
                     std::size_t NumServices, unsigned Timeout)
{
    // No records give the built-in table, whatever Services points to.
    const Stream::CCommunicationServices Table(NumServices == 0 ? nullptr : Services, NumServices);
    const Stream::SessionOptions& Options = Session.Options;
    auto Device = std::make_unique<CDevice>(DevId, Options.UseDataRateGroups, Options.LegacyDataRateCalculation, IPAddr,
                                            Table, &Session, System().NextAsyncIo());
    Device->SetSampleRateMultiplicator(Options.SampleRateMultiplicator);
    Device->SetTimestampAdjustment(Options.TimestampAdjustment);
    const Stream::EError Added = Session.AddDevice(Device.get());
    if (Added != Stream::Ok)
        return MapErrorCode(Added);
    CDevice* Connected = Device.release();
    Connected->SetConnectTimeout(CDevice::TimeoutFromMilliseconds(Timeout));
    Connected->Connect();
    return 0;
}

int AddNewSignal(const CSession& Session, CDevice& Device, int SigId, const std::string& Path, std::int32_t Kind,
                 double SampleRateFreq)
{
    if (Device.HasSignal(SigId))
        return kUnknownId;
    auto Signal = std::make_unique<CSignal>();
    Signal->Id = SigId;
    Signal->Reference = Path;
    Signal->RingBuffersType = Kind;
    Signal->SampleRateFreq = SampleRateFreq;
    Signal->QelTime = Device.GetQelTime();
    Signal->SampleRateMultiplicator = Device.GetSampleRateMultiplicator();
    Signal->NtpTimestampUsage = Session.Options.NtpTimestampUsage;
    Signal->AllowResync = Session.Options.AllowResync;
    const Stream::EError Added = Device.AddSignal(Signal.get());
    if (Added == Stream::Ok)
        Signal.release();
    return MapErrorCode(Added);
}

int InitSignal(int SesId, int DevId, int SigId, const std::string& Path, std::int32_t Kind, double SampleRateFreq)
{
    return WithDeviceInState(SesId, DevId, ReadyStates, [&](CSession& Session, CDevice& Device) {
        return AddNewSignal(Session, Device, SigId, Path, Kind, SampleRateFreq);
    });
}
}  // namespace

extern "C" {

QEL_STREAM_API int QEL_Stream_ConnectSessionDevice(int SesId, int DevId, const char* IPAddr,
                                                   const QEL_Stream_Service* Services, size_t NumServices,
                                                   unsigned Timeout)
{
    static const char* const Name = "QEL_Stream_ConnectSessionDevice";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("IPAddr", IPAddr), In("Timeout", Timeout));
        if (IPAddr == nullptr || !ValidServices(Services, NumServices))
        {
            LogRetCode(Name, kBadArgument);
            return kBadArgument;
        }
        const int Result = WithSession(SesId, [&](CSession& Session) {
            if (Session.FindDevice(DevId) != nullptr)
                return kUnknownId;
            LogServices(Name, Services, NumServices);
            return ConnectNewDevice(Session, DevId, IPAddr, Services, NumServices, Timeout);
        });
        LogRetCode(Name, Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_ConnectDevice(int DevId, const char* IPAddr, const QEL_Stream_Service* Services,
                                            size_t NumServices, unsigned Timeout)
{
    QEL_Stream_InitSession(0);
    return QEL_Stream_ConnectSessionDevice(0, DevId, IPAddr, Services, NumServices, Timeout);
}

QEL_STREAM_API int QEL_Stream_InitSessionDeviceSignal(int SesId, int DevId, int SigId, const char* SigPath)
{
    static const char* const Name = "QEL_Stream_InitSessionDeviceSignal";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), In("SigPath", SigPath));
        // A negative id is refused before anything else.
        const int Result = SigId < 0 ? kUnknownId
                           : SigPath == nullptr
                               ? kBadArgument
                               : InitSignal(SesId, DevId, SigId, SigPath, Stream::ValuesAndTimestamps, 0.0);
        LogRetCode(Name, Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_InitDeviceSignal(int DevId, int SigId, const char* SigPath)
{
    return QEL_Stream_InitSessionDeviceSignal(0, DevId, SigId, SigPath);
}

QEL_STREAM_API int QEL_Stream_InitSessionDeviceGroupSignal(int SesId, int DevId, int SigId, const char* SigPath,
                                                           double SampleRateFreq, bool SampleRateTimeChan)
{
    static const char* const Name = "QEL_Stream_InitSessionDeviceGroupSignal";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), In("SigPath", SigPath),
                 In("SampleRateFreq", SampleRateFreq), In("SampleRateTimeChan", SampleRateTimeChan));
        // The time channel has no path of its own.
        const bool NeedsPath = !SampleRateTimeChan;
        const int Result = SigId < 0 ? kUnknownId
                           : NeedsPath && SigPath == nullptr
                               ? kBadArgument
                               : InitSignal(SesId, DevId, SigId, NeedsPath ? SigPath : "",
                                            NeedsPath ? Stream::Values : Stream::Timestamps, SampleRateFreq);
        LogRetCode(Name, Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_InitDeviceGroupSignal(int DevId, int SigId, const char* SigPath, double SampleRateFreq,
                                                    bool SampleRateTimeChan)
{
    return QEL_Stream_InitSessionDeviceGroupSignal(0, DevId, SigId, SigPath, SampleRateFreq, SampleRateTimeChan);
}

QEL_STREAM_API bool QEL_Stream_HasSessionDeviceSignals(int SesId, int DevId)
{
    static const char* const Name = "QEL_Stream_HasSessionDeviceSignals";
    return Guard(Name, false, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId));
        bool Result = false;
        WithDevice(SesId, DevId, [&](CSession&, CDevice& Device) {
            Result = Device.HasSignals();
            return 0;
        });
        LogExit(Name, " HasDeviceSignals: ", Result);
        return Result;
    });
}

QEL_STREAM_API bool QEL_Stream_HasDeviceSignals(int DevId)
{
    return QEL_Stream_HasSessionDeviceSignals(0, DevId);
}

QEL_STREAM_API int QEL_Stream_StartSessionDevice(int SesId, int DevId, int TrigType, unsigned Timeout)
{
    static const char* const Name = "QEL_Stream_StartSessionDevice";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("TrigType", TrigType), In("Timeout", Timeout));
        const int Result = WithDeviceInState(SesId, DevId, ReadyStates, [&](CSession&, CDevice& Device) {
            Device.SetTriggered(TrigType > 0);
            Device.SetStartTimeout(CDevice::TimeoutFromMilliseconds(Timeout));
            Device.ConnectForStart();
            return 0;
        });
        LogRetCode(Name, Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_StartDevice(int DevId, int TrigType, unsigned Timeout)
{
    return QEL_Stream_StartSessionDevice(0, DevId, TrigType, Timeout);
}

QEL_STREAM_API int QEL_Stream_StopSessionDevice(int SesId, int DevId)
{
    static const char* const Name = "QEL_Stream_StopSessionDevice";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId));
        const int Result = WithDeviceInState(SesId, DevId, MeasuringStates, [&](CSession&, CDevice& Device) {
            Device.ConnectForStop();
            return 0;
        });
        LogRetCode(Name, Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_StopDevice(int DevId)
{
    return QEL_Stream_StopSessionDevice(0, DevId);
}

QEL_STREAM_API int QEL_Stream_DisconnectSessionDevice(int SesId, int DevId)
{
    static const char* const Name = "QEL_Stream_DisconnectSessionDevice";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId));
        const int Result = WithDeviceInState(SesId, DevId, RemovableStates, [&](CSession& Session, CDevice& Device) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return MapErrorCode(Session.RemoveDevice(&Device));
        });
        LogRetCode(Name, Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_DisconnectDevice(int DevId)
{
    return QEL_Stream_DisconnectSessionDevice(0, DevId);
}

QEL_STREAM_API int QEL_Stream_ReconnectSessionDevice(int SesId, int DevId)
{
    static const char* const Name = "QEL_Stream_ReconnectSessionDevice";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId));
        const int Result = WithDeviceInState(SesId, DevId, RemovableStates, [&](CSession&, CDevice& Device) {
            const Stream::EError Prepared = Device.PrepareReconnect();
            if (Prepared == Stream::Ok)
                Device.Connect();
            return MapErrorCode(Prepared);
        });
        LogRetCode(Name, Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_ReconnectDevice(int DevId)
{
    return QEL_Stream_ReconnectSessionDevice(0, DevId);
}

QEL_STREAM_API int QEL_Stream_SetSessionDeviceLegacyDataRateCalculation(int SesId, int DevId,
                                                                        bool LegacyDataRateCalculation)
{
    static const char* const Name = "QEL_Stream_SetSessionDeviceLegacyDataRateCalculation";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId),
                 In("LegacyDataRateCalculation", LegacyDataRateCalculation));
        const int Result = WithDevice(SesId, DevId, [&](CSession&, CDevice& Device) {
            Device.SetQelTime(LegacyDataRateCalculation);
            return 0;
        });
        LogRetCode(Name, Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_SetDeviceLegacyDataRateCalculation(int DevId, bool LegacyDataRateCalculation)
{
    return QEL_Stream_SetSessionDeviceLegacyDataRateCalculation(0, DevId, LegacyDataRateCalculation);
}

QEL_STREAM_API int QEL_Stream_SetSessionDeviceSignalBufferMinDuration(int SesId, int DevId, int SigId,
                                                                      unsigned MinDuration)
{
    static const char* const Name = "QEL_Stream_SetSessionDeviceSignalBufferMinDuration";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), In("MinDuration", MinDuration));
        const int Result = WithDeviceInState(SesId, DevId, ReadyStates, [&](CSession&, CDevice& Device) {
            const auto Signal = Device.GetSignal(SigId);
            if (!Signal)
                return kUnknownId;
            Signal->RingBuffersMinDuration = MinDuration;
            return 0;
        });
        LogRetCode(Name, Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_SetDeviceSignalBufferMinDuration(int DevId, int SigId, unsigned MinDuration)
{
    return QEL_Stream_SetSessionDeviceSignalBufferMinDuration(0, DevId, SigId, MinDuration);
}

QEL_STREAM_API int QEL_Stream_SetSessionDeviceGroupBufferMinDuration(int SesId, int DevId, double SampleRateFreq,
                                                                     unsigned MinDuration)
{
    static const char* const Name = "QEL_Stream_SetSessionDeviceGroupBufferMinDuration";
    return Guard(Name, -1, [&] {
        LogEntry(Name, In("SesId", SesId), In("DevId", DevId), In("SampleRateFreq", SampleRateFreq),
                 In("MinDuration", MinDuration));
        const int Result = WithDeviceInState(SesId, DevId, ReadyStates, [&](CSession&, CDevice& Device) {
            Device.SetGroupBufferMinDuration(SampleRateFreq, MinDuration);
            return 0;
        });
        LogRetCode(Name, Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_SetDeviceGroupBufferMinDuration(int DevId, double SampleRateFreq, unsigned MinDuration)
{
    return QEL_Stream_SetSessionDeviceGroupBufferMinDuration(0, DevId, SampleRateFreq, MinDuration);
}
}
