// Load and unload hooks of the shared object, in place of a DLL entry point.

#include <chrono>
#include <thread>

#include "api/LoggingSetup.h"

namespace
{
__attribute__((constructor)) void OnLoad()
{
    // Nothing may reach Boost.Log's default console sink before QEL_Stream_Init.
    Logger::DisableUntilConfigured();
}

__attribute__((destructor)) void OnUnload()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
}  // namespace
