#include "api/ExportFrame.h"

namespace Stream::Export
{
void LogException(const char* Function, const char* What) noexcept
{
    try
    {
        if (What != nullptr)
            QEL_LOG_GLOBAL(ERROR) << Function << ": Exception occurred: " << What;
        else
            QEL_LOG_GLOBAL(ERROR) << Function << ": Exception occurred";
    }
    catch (...)
    {
        // Logging itself failed (out of memory); the export still returns its empty value.
    }
}
}  // namespace Stream::Export
