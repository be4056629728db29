#include "base/ExceptionBarrier.h"

namespace Stream
{
void LogException(Logger::SeverityLogger& Log, const ExceptionRecord& Record, const std::exception* Error) noexcept
{
    try
    {
        if (Error != nullptr)
            QEL_LOG(Log, ERROR) << Record.Operation << Record.Phrase << ": " << Error->what() << Record.Detail;
        else
            QEL_LOG(Log, ERROR) << Record.Operation << Record.Phrase << Record.Detail;
    }
    catch (...)
    {
        // Logging itself failed (out of memory); the caller still takes its failure path.
    }
}
}  // namespace Stream
