#pragma once

#include <chrono>
#include <thread>

namespace qeltest
{
// Polls Condition every few milliseconds until it holds. The limit counts polls rather than
// clock time, so that a process stalled by a loaded machine still gets the whole allowance; it
// is generous, as only a condition that never comes waits it out.
template <typename Condition>
bool WaitUntil(Condition&& Holds, std::chrono::milliseconds Limit = std::chrono::milliseconds(60000))
{
    constexpr std::chrono::milliseconds Poll(5);
    for (std::chrono::milliseconds Waited(0); !Holds(); Waited += Poll)
    {
        if (Waited >= Limit)
            return false;
        std::this_thread::sleep_for(Poll);
    }
    return true;
}
}  // namespace qeltest
