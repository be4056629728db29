// Initialisation, exit and session removal.

#include <atomic>

#include "api/ExportFrame.h"
#include "api/LoggingSetup.h"
#include "qel_stream.h"

using namespace Stream::Export;

namespace
{
std::atomic<bool> g_Initialized{false};

int Init()
{
    if (g_Initialized.exchange(true))
        return 0;
    // A rejected settings file leaves logging off; the next QEL_Stream_Init tries again.
    if (!Logger::Configure(Logger::GetIniFilePath()))
    {
        g_Initialized = false;
        return 0;
    }
    Logger::LogDebuggingEnvironment();
    return 0;
}

int Exit()
{
    LogEntry("QEL_Stream_Exit");
    g_Initialized = false;
    Stream::CSystem::Destroy();
    Logger::Shutdown();
    return 0;
}

int ExitSession(int SesId)
{
    LogEntry("QEL_Stream_ExitSession", In("SesId", SesId));
    const int Result =
        WithSession(SesId, [](Stream::CSession& Session) { return MapErrorCode(System().ExitSession(&Session)); });
    LogRetCode("QEL_Stream_ExitSession", Result);
    return Result;
}
}  // namespace

QEL_STREAM_API int QEL_Stream_Init(void)
{
    return Guard("QEL_Stream_Init", -1, Init);
}

QEL_STREAM_API int QEL_Stream_Exit(void)
{
    return Guard("QEL_Stream_Exit", -1, Exit);
}

QEL_STREAM_API int QEL_Stream_ExitSession(int SesId)
{
    return Guard("QEL_Stream_ExitSession", -1, [&] { return ExitSession(SesId); });
}
