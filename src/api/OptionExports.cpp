// Global and session options, session creation and session-wide device control.

#include "api/ExportFrame.h"
#include "qel_stream.h"

using namespace Stream::Export;

namespace
{
// Set(System's options) for the global setters, which write only their entry record.
template <typename Setter>
int SetGlobal(Setter&& Set)
{
    // The setter is handed to Change instead of being applied to the options directly, so every
    // write made through this helper takes the same route. No session is looked up.
    System().Options.Change(Set);
    return 0;
}

// Set(session's options) for the session setters, which log only the session id.
template <typename Setter>
int SetSessionOption(int SesId, Setter&& Set)
{
    // The setter runs inside WithSession's callback, so it touches only the options of the session
    // found for SesId, not the system's.
    return WithSession(SesId, [&](CSession& Session) {
        Session.Options.Change(Set);
        return 0;
    });
}

int InitSession(int SesId)
{
    Stream::CSystem& TheSystem = System();
    // Two steps: NewSession makes the session for this id, and AddSession then registers it with
    // the system. Only the second step reports an error value.
    const Stream::EError Added = TheSystem.AddSession(TheSystem.NewSession(SesId));
    // A duplicate id gets its own answer: if session 3 already exists, a second call for 3 returns
    // kUnknownId, while other results go through MapErrorCode.
    return Added == Stream::SessionAlreadyExisting ? kUnknownId : MapErrorCode(Added);
}
}  // namespace

extern "C" {

QEL_STREAM_API int QEL_Stream_EnableUseDataRateGroups(void)
{
    // This setter can only switch the option on; it takes no value that would switch it off again.
    return Export(__func__, NoExitRecord,
                  [] { return SetGlobal([](Stream::SessionOptions& Options) { Options.UseDataRateGroups = true; }); });
}

QEL_STREAM_API int QEL_Stream_EnableSynchronizeAsynchronous(void)
{
    return Export(__func__, NoExitRecord, [] {
        return SetGlobal([](Stream::SessionOptions& Options) { Options.SynchronizeAsynchronous = true; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableLegacyDataRateCalculation(void)
{
    return Export(__func__, NoExitRecord, [] {
        return SetGlobal([](Stream::SessionOptions& Options) { Options.LegacyDataRateCalculation = true; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableNtpTimestampUsage(void)
{
    return Export(__func__, NoExitRecord,
                  [] { return SetGlobal([](Stream::SessionOptions& Options) { Options.NtpTimestampUsage = true; }); });
}

QEL_STREAM_API int QEL_Stream_SetTimestampAdjustment(unsigned Adjustment)
{
    return Export(__func__, NoExitRecord, In("Adjustment", Adjustment), [&] {
        // The value is stored as given, without a range check here. The lambda captures it by
        // reference, which holds because it runs before this call returns.
        return SetGlobal([&](Stream::SessionOptions& Options) { Options.TimestampAdjustment = Adjustment; });
    });
}

QEL_STREAM_API int QEL_Stream_DisableResyncDetection(void)
{
    // The option has the opposite sense to the export's name: disabling the detection means
    // setting AllowResync to true.
    return Export(__func__, NoExitRecord,
                  [] { return SetGlobal([](Stream::SessionOptions& Options) { Options.AllowResync = true; }); });
}

// The result of QEL_Stream_Init is not looked at, so the session is created even when logging
// could not be set up. For later sessions the call costs little, as Init returns at once while its
// flag is set.
QEL_STREAM_API int QEL_Stream_InitSession(int SesId)
{
    // Logging is set up first, so that this call's own records follow its settings.
    QEL_Stream_Init();
    return Export(__func__, In("SesId", SesId), [&] { return InitSession(SesId); });
}

QEL_STREAM_API int QEL_Stream_EnableSessionAllowResync(int SesId, bool AllowResync)
{
    return Export(__func__, In("SesId", SesId), [&] {
        // The one session switch here that works both ways: true matches what
        // QEL_Stream_DisableResyncDetection sets globally, false takes it back for this session.
        return SetSessionOption(SesId, [&](Stream::SessionOptions& Options) { Options.AllowResync = AllowResync; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableSessionUseDataRateGroups(int SesId)
{
    return Export(__func__, In("SesId", SesId), [&] {
        return SetSessionOption(SesId, [](Stream::SessionOptions& Options) { Options.UseDataRateGroups = true; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableSessionSynchronizeAsynchronous(int SesId)
{
    return Export(__func__, In("SesId", SesId), [&] {
        return SetSessionOption(SesId, [](Stream::SessionOptions& Options) { Options.SynchronizeAsynchronous = true; });
    });
}

QEL_STREAM_API int QEL_Stream_EnableSessionLegacyDataRateCalculation(int SesId)
{
    return Export(__func__, In("SesId", SesId), [&] {
        return SetSessionOption(SesId,
                                [](Stream::SessionOptions& Options) { Options.LegacyDataRateCalculation = true; });
    });
}

QEL_STREAM_API int QEL_Stream_SetSessionTimestampAdjustment(int SesId, unsigned Adjustment)
{
    return Export(__func__, In("SesId", SesId), [&] {
        return SetSessionOption(SesId,
                                [&](Stream::SessionOptions& Options) { Options.TimestampAdjustment = Adjustment; });
    });
}

QEL_STREAM_API int QEL_Stream_ConnectSession(int SesId, unsigned Timeout)
{
    return Export(__func__, In("SesId", SesId), In("Timeout", Timeout), [&] {
        return WithSession(SesId, [&](CSession& Session) {
            // The timeout has to be set before ConnectDevices, which takes no argument and so
            // cannot receive it directly. Timeout counts milliseconds: 5000 stands for five
            // seconds.
            Session.SetConnectTimeout(Stream::CDevice::TimeoutFromMilliseconds(Timeout));
            return MapErrorCode(Session.ConnectDevices());
        });
    });
}

QEL_STREAM_API int QEL_Stream_Connect(unsigned Timeout)
{
    // Session 0 again stands for the interface without session ids, and the records carry the name
    // of the session form.
    return QEL_Stream_ConnectSession(0, Timeout);
}

QEL_STREAM_API int QEL_Stream_StartSession(int SesId, unsigned Timeout)
{
    return Export(__func__, In("SesId", SesId), In("Timeout", Timeout), [&] {
        return WithSession(SesId, [&](CSession& Session) {
            // Starting has a timeout setter separate from the one for connecting, so the value
            // given to QEL_Stream_ConnectSession is not reused here. It too must be set before the
            // devices are started.
            Session.SetStartTimeout(Stream::CDevice::TimeoutFromMilliseconds(Timeout));
            return MapErrorCode(Session.StartDevices());
        });
    });
}

QEL_STREAM_API int QEL_Stream_Start(unsigned Timeout)
{
    return QEL_Stream_StartSession(0, Timeout);
}

QEL_STREAM_API int QEL_Stream_StopSession(int SesId)
{
    return Export(__func__, In("SesId", SesId), [&] {
        // Takes no timeout, unlike connect and start; the result of StopDevices is mapped and
        // returned directly.
        return WithSession(SesId, [](CSession& Session) { return MapErrorCode(Session.StopDevices()); });
    });
}

QEL_STREAM_API int QEL_Stream_Stop(void)
{
    return QEL_Stream_StopSession(0);
}

}  // extern "C"
