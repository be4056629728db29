// Unload hook of the shared object, in place of a DLL entry point. Loading does nothing: the
// library's records stay behind its gate until QEL_Stream_Init finds its settings file.

#include <chrono>
#include <thread>

namespace
{
__attribute__((destructor)) void OnUnload()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
}  // namespace
