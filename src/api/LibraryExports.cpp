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
}  // namespace

extern "C" {

// No entry or exit record.
QEL_STREAM_API int QEL_Stream_Init(void)
{
    return Guard(__func__, -1, Init);
}

QEL_STREAM_API int QEL_Stream_Exit(void)
{
    return Export(__func__, NoExitRecord, [] {
        g_Initialized = false;
        Stream::CSystem::Destroy();
        Logger::Shutdown();
        return 0;
    });
}

QEL_STREAM_API int QEL_Stream_ExitSession(int SesId)
{
    return Export(__func__, In("SesId", SesId), [&] {
        return WithSession(SesId, [](CSession& Session) { return MapErrorCode(System().ExitSession(&Session)); });
    });
}

}  // extern "C"
