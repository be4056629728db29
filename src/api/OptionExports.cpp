// Global and session options, session creation and session-wide device control.

#include "api/ExportFrame.h"
#include "qel_stream.h"

using namespace Stream::Export;

namespace
{
// Global setters write only their entry record.
template <typename Setter>
int SetGlobal(const char* Function, Setter&& Set)
{
    LogEntry(Function);
    Set(System());
    return 0;
}

// Session setters log only the session id.
template <typename Setter>
int SetSessionOption(const char* Function, int SesId, Setter&& Set)
{
    LogEntry(Function, In("SesId", SesId));
    const int Result = WithSession(SesId, [&](Stream::CSession& Session) {
        Set(Session);
        return 0;
    });
    LogRetCode(Function, Result);
    return Result;
}

int InitSession(int SesId)
{
    QEL_Stream_Init();
    LogEntry("QEL_Stream_InitSession", In("SesId", SesId));
    Stream::CSystem& TheSystem = System();
    const int Result = TheSystem.FindSession(SesId) != nullptr
                           ? kUnknownId
                           : MapErrorCode(TheSystem.AddSession(TheSystem.NewSession(SesId)));
    LogRetCode("QEL_Stream_InitSession", Result);
    return Result;
}
}  // namespace

QEL_STREAM_API int QEL_Stream_EnableUseDataRateGroups(void)
{
    return Guard("QEL_Stream_EnableUseDataRateGroups", -1, [] {
        return SetGlobal("QEL_Stream_EnableUseDataRateGroups",
                         [](Stream::CSystem& System) { System.Options.UseDataRateGroups = true; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableSynchronizeAsynchronous(void)
{
    return Guard("QEL_Stream_EnableSynchronizeAsynchronous", -1, [] {
        return SetGlobal("QEL_Stream_EnableSynchronizeAsynchronous",
                         [](Stream::CSystem& System) { System.Options.SynchronizeAsynchronous = true; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableLegacyDataRateCalculation(void)
{
    return Guard("QEL_Stream_EnableLegacyDataRateCalculation", -1, [] {
        return SetGlobal("QEL_Stream_EnableLegacyDataRateCalculation",
                         [](Stream::CSystem& System) { System.Options.LegacyDataRateCalculation = true; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableNtpTimestampUsage(void)
{
    return Guard("QEL_Stream_EnableNtpTimestampUsage", -1, [] {
        return SetGlobal("QEL_Stream_EnableNtpTimestampUsage",
                         [](Stream::CSystem& System) { System.Options.NtpTimestampUsage = true; });
    });
}

QEL_STREAM_API int QEL_Stream_SetTimestampAdjustment(unsigned Adjustment)
{
    return Guard("QEL_Stream_SetTimestampAdjustment", -1, [&] {
        LogEntry("QEL_Stream_SetTimestampAdjustment", In("Adjustment", Adjustment));
        System().Options.TimestampAdjustment = Adjustment;
        return 0;
    });
}

QEL_STREAM_API int QEL_Stream_DisableResyncDetection(void)
{
    return Guard("QEL_Stream_DisableResyncDetection", -1, [] {
        return SetGlobal("QEL_Stream_DisableResyncDetection",
                         [](Stream::CSystem& System) { System.Options.AllowResync = true; });
    });
}

QEL_STREAM_API int QEL_Stream_InitSession(int SesId)
{
    return Guard("QEL_Stream_InitSession", -1, [&] { return InitSession(SesId); });
}

QEL_STREAM_API int QEL_Stream_EnableSessionAllowResync(int SesId, bool AllowResync)
{
    return Guard("QEL_Stream_EnableSessionAllowResync", -1, [&] {
        return SetSessionOption("QEL_Stream_EnableSessionAllowResync", SesId,
                                [&](Stream::CSession& Session) { Session.Options.AllowResync = AllowResync; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableSessionUseDataRateGroups(int SesId)
{
    return Guard("QEL_Stream_EnableSessionUseDataRateGroups", -1, [&] {
        return SetSessionOption("QEL_Stream_EnableSessionUseDataRateGroups", SesId,
                                [](Stream::CSession& Session) { Session.Options.UseDataRateGroups = true; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableSessionSynchronizeAsynchronous(int SesId)
{
    return Guard("QEL_Stream_EnableSessionSynchronizeAsynchronous", -1, [&] {
        return SetSessionOption("QEL_Stream_EnableSessionSynchronizeAsynchronous", SesId,
                                [](Stream::CSession& Session) { Session.Options.SynchronizeAsynchronous = true; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableSessionLegacyDataRateCalculation(int SesId)
{
    return Guard("QEL_Stream_EnableSessionLegacyDataRateCalculation", -1, [&] {
        return SetSessionOption("QEL_Stream_EnableSessionLegacyDataRateCalculation", SesId,
                                [](Stream::CSession& Session) { Session.Options.LegacyDataRateCalculation = true; });
    });
}

QEL_STREAM_API int QEL_Stream_SetSessionTimestampAdjustment(int SesId, unsigned Adjustment)
{
    return Guard("QEL_Stream_SetSessionTimestampAdjustment", -1, [&] {
        return SetSessionOption("QEL_Stream_SetSessionTimestampAdjustment", SesId,
                                [&](Stream::CSession& Session) { Session.Options.TimestampAdjustment = Adjustment; });
    });
}

QEL_STREAM_API int QEL_Stream_ConnectSession(int SesId, unsigned Timeout)
{
    return Guard("QEL_Stream_ConnectSession", -1, [&] {
        LogEntry("QEL_Stream_ConnectSession", In("SesId", SesId), In("Timeout", Timeout));
        const int Result = WithSession(SesId, [&](Stream::CSession& Session) {
            Session.SetConnectTimeout(Stream::CDevice::TimeoutFromMilliseconds(Timeout));
            return MapErrorCode(Session.ConnectDevices());
        });
        LogRetCode("QEL_Stream_ConnectSession", Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_Connect(unsigned Timeout)
{
    return QEL_Stream_ConnectSession(0, Timeout);
}

QEL_STREAM_API int QEL_Stream_StartSession(int SesId, unsigned Timeout)
{
    return Guard("QEL_Stream_StartSession", -1, [&] {
        LogEntry("QEL_Stream_StartSession", In("SesId", SesId), In("Timeout", Timeout));
        const int Result = WithSession(SesId, [&](Stream::CSession& Session) {
            Session.SetStartTimeout(Stream::CDevice::TimeoutFromMilliseconds(Timeout));
            return MapErrorCode(Session.StartDevices());
        });
        LogRetCode("QEL_Stream_StartSession", Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_Start(unsigned Timeout)
{
    return QEL_Stream_StartSession(0, Timeout);
}

QEL_STREAM_API int QEL_Stream_StopSession(int SesId)
{
    return Guard("QEL_Stream_StopSession", -1, [&] {
        LogEntry("QEL_Stream_StopSession", In("SesId", SesId));
        const int Result =
            WithSession(SesId, [](Stream::CSession& Session) { return MapErrorCode(Session.StopDevices()); });
        LogRetCode("QEL_Stream_StopSession", Result);
        return Result;
    });
}

QEL_STREAM_API int QEL_Stream_Stop(void)
{
    return QEL_Stream_StopSession(0);
}
