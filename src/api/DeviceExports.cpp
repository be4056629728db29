// Device and signal set-up exports.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/ExportFrame.h"
#include "qel_stream.h"
#include "transport/CommunicationServices.h"

using namespace Stream::Export;

namespace
{
const States kReady = {Stream::Initialized};
const States kMeasuring = {Stream::Running, Stream::Providing, Stream::Synchronized};
// Disconnecting and reconnecting leave a device in Error alone, so they never give kInError.
const States kRemovable = {Stream::Idle, Stream::Initialized, Stream::Error, Stream::StartPrepared,
                           Stream::StopPrepared};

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

int ConnectNewDevice(const char* Function, int SesId, int DevId, const char* IPAddr, const QEL_Stream_Service* Services,
                     std::size_t NumServices, unsigned Timeout)
{
    if (IPAddr == nullptr || !ValidServices(Services, NumServices))
        return kBadArgument;
    return WithSession(SesId, [&](CSession& Session) {
        if (Session.FindDevice(DevId) != nullptr)
            return kUnknownId;
        LogServices(Function, Services, NumServices);
        // No records give the built-in table, whatever Services points to.
        const Stream::CCommunicationServices Table(NumServices == 0 ? nullptr : Services, NumServices);
        return MapErrorCode(Session.ConnectDevice(DevId, IPAddr, Table, System().NextAsyncIo(),
                                                  CDevice::TimeoutFromMilliseconds(Timeout)));
    });
}

// A negative id is refused before anything else.
int InitSignal(int SesId, int DevId, int SigId, const char* Path, std::int32_t Kind, double SampleRateFreq)
{
    if (SigId < 0)
        return kUnknownId;
    if (Path == nullptr)
        return kBadArgument;
    return WithDevice(SesId, DevId, kReady, [&](CSession& Session, CDevice& Device) {
        const Stream::EError Added = Device.AddSignal(SigId, Path, Kind, SampleRateFreq, Session.Options.Get());
        return Added == Stream::SignalAlreadyExisting ? kUnknownId : MapErrorCode(Added);
    });
}
}  // namespace

extern "C" {

QEL_STREAM_API int QEL_Stream_ConnectSessionDevice(int SesId, int DevId, const char* IPAddr,
                                                   const QEL_Stream_Service* Services, size_t NumServices,
                                                   unsigned Timeout)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("IPAddr", IPAddr), In("Timeout", Timeout),
                  [&, Function = __func__] {
                      return ConnectNewDevice(Function, SesId, DevId, IPAddr, Services, NumServices, Timeout);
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
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), In("SigPath", SigPath),
                  [&] { return InitSignal(SesId, DevId, SigId, SigPath, Stream::ValuesAndTimestamps, 0.0); });
}

QEL_STREAM_API int QEL_Stream_InitDeviceSignal(int DevId, int SigId, const char* SigPath)
{
    return QEL_Stream_InitSessionDeviceSignal(0, DevId, SigId, SigPath);
}

QEL_STREAM_API int QEL_Stream_InitSessionDeviceGroupSignal(int SesId, int DevId, int SigId, const char* SigPath,
                                                           double SampleRateFreq, bool SampleRateTimeChan)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), In("SigPath", SigPath),
                  In("SampleRateFreq", SampleRateFreq), In("SampleRateTimeChan", SampleRateTimeChan), [&] {
                      // The time channel has no path of its own.
                      if (SampleRateTimeChan)
                          return InitSignal(SesId, DevId, SigId, "", Stream::Timestamps, SampleRateFreq);
                      return InitSignal(SesId, DevId, SigId, SigPath, Stream::Values, SampleRateFreq);
                  });
}

QEL_STREAM_API int QEL_Stream_InitDeviceGroupSignal(int DevId, int SigId, const char* SigPath, double SampleRateFreq,
                                                    bool SampleRateTimeChan)
{
    return QEL_Stream_InitSessionDeviceGroupSignal(0, DevId, SigId, SigPath, SampleRateFreq, SampleRateTimeChan);
}

QEL_STREAM_API bool QEL_Stream_HasSessionDeviceSignals(int SesId, int DevId)
{
    return Export(__func__, Query(false, " HasDeviceSignals: "), In("SesId", SesId), In("DevId", DevId), [&] {
        return WithDevice(false, SesId, DevId, kAnyState,
                          [](CSession&, CDevice& Device) { return Device.HasSignals(); });
    });
}

QEL_STREAM_API bool QEL_Stream_HasDeviceSignals(int DevId)
{
    return QEL_Stream_HasSessionDeviceSignals(0, DevId);
}

QEL_STREAM_API int QEL_Stream_StartSessionDevice(int SesId, int DevId, int TrigType, unsigned Timeout)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("TrigType", TrigType), In("Timeout", Timeout),
                  [&] {
                      return WithDevice(SesId, DevId, kReady, [&](CSession&, CDevice& Device) {
                          Device.SetTriggered(TrigType > 0);
                          Device.SetStartTimeout(CDevice::TimeoutFromMilliseconds(Timeout));
                          Device.ConnectForStart();
                          return 0;
                      });
                  });
}

QEL_STREAM_API int QEL_Stream_StartDevice(int DevId, int TrigType, unsigned Timeout)
{
    return QEL_Stream_StartSessionDevice(0, DevId, TrigType, Timeout);
}

QEL_STREAM_API int QEL_Stream_StopSessionDevice(int SesId, int DevId)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), [&] {
        return WithDevice(SesId, DevId, kMeasuring, [](CSession&, CDevice& Device) {
            Device.ConnectForStop();
            return 0;
        });
    });
}

QEL_STREAM_API int QEL_Stream_StopDevice(int DevId)
{
    return QEL_Stream_StopSessionDevice(0, DevId);
}

QEL_STREAM_API int QEL_Stream_DisconnectSessionDevice(int SesId, int DevId)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), [&] {
        return WithDevice(SesId, DevId, kRemovable, [](CSession& Session, CDevice& Device) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return MapErrorCode(Session.RemoveDevice(&Device));
        });
    });
}

QEL_STREAM_API int QEL_Stream_DisconnectDevice(int DevId)
{
    return QEL_Stream_DisconnectSessionDevice(0, DevId);
}

QEL_STREAM_API int QEL_Stream_ReconnectSessionDevice(int SesId, int DevId)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), [&] {
        return WithDevice(SesId, DevId, kRemovable, [](CSession&, CDevice& Device) {
            const Stream::EError Prepared = Device.PrepareReconnect();
            if (Prepared == Stream::Ok)
                Device.Connect();
            return MapErrorCode(Prepared);
        });
    });
}

QEL_STREAM_API int QEL_Stream_ReconnectDevice(int DevId)
{
    return QEL_Stream_ReconnectSessionDevice(0, DevId);
}

QEL_STREAM_API int QEL_Stream_ChooseSessionDevicePacketRate(int SesId, int DevId, double Rate)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("Rate", Rate), [&] {
        return WithDevice(SesId, DevId, kAnyState,
                          [&](CSession&, CDevice& Device) { return MapErrorCode(Device.ChoosePacketRate(Rate)); });
    });
}

QEL_STREAM_API int QEL_Stream_ChooseDevicePacketRate(int DevId, double Rate)
{
    return QEL_Stream_ChooseSessionDevicePacketRate(0, DevId, Rate);
}

QEL_STREAM_API int QEL_Stream_SetSessionDeviceLegacyDataRateCalculation(int SesId, int DevId,
                                                                        bool LegacyDataRateCalculation)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId),
                  In("LegacyDataRateCalculation", LegacyDataRateCalculation), [&] {
                      return WithDevice(SesId, DevId, kAnyState, [&](CSession&, CDevice& Device) {
                          Device.SetQelTime(LegacyDataRateCalculation);
                          return 0;
                      });
                  });
}

QEL_STREAM_API int QEL_Stream_SetDeviceLegacyDataRateCalculation(int DevId, bool LegacyDataRateCalculation)
{
    return QEL_Stream_SetSessionDeviceLegacyDataRateCalculation(0, DevId, LegacyDataRateCalculation);
}

QEL_STREAM_API int QEL_Stream_SetSessionDeviceSignalBufferMinDuration(int SesId, int DevId, int SigId,
                                                                      unsigned MinDuration)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("SigId", SigId), In("MinDuration", MinDuration),
                  [&] {
                      return WithSignal(SesId, DevId, kReady, SigId, [&](CDevice&, CSignal& Signal) {
                          Signal.RingBuffersMinDuration = MinDuration;
                          return 0;
                      });
                  });
}

QEL_STREAM_API int QEL_Stream_SetDeviceSignalBufferMinDuration(int DevId, int SigId, unsigned MinDuration)
{
    return QEL_Stream_SetSessionDeviceSignalBufferMinDuration(0, DevId, SigId, MinDuration);
}

QEL_STREAM_API int QEL_Stream_SetSessionDeviceGroupBufferMinDuration(int SesId, int DevId, double SampleRateFreq,
                                                                     unsigned MinDuration)
{
    return Export(__func__, In("SesId", SesId), In("DevId", DevId), In("SampleRateFreq", SampleRateFreq),
                  In("MinDuration", MinDuration), [&] {
                      return WithDevice(SesId, DevId, kReady, [&](CSession&, CDevice& Device) {
                          Device.SetGroupBufferMinDuration(SampleRateFreq, MinDuration);
                          return 0;
                      });
                  });
}

QEL_STREAM_API int QEL_Stream_SetDeviceGroupBufferMinDuration(int DevId, double SampleRateFreq, unsigned MinDuration)
{
    return QEL_Stream_SetSessionDeviceGroupBufferMinDuration(0, DevId, SampleRateFreq, MinDuration);
}

}  // extern "C"
