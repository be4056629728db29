#pragma once

#include <chrono>
#include <thread>

namespace qeltest
{
// Polls Condition every few milliseconds until it holds or Limit has passed.
template <typename Condition>
bool WaitUntil(Condition&& Holds, std::chrono::milliseconds Limit = std::chrono::milliseconds(10000))
{
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (!Holds())
    {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
}  // namespace qeltest
