#pragma once

#include <mutex>

#include "core/SessionOptions.h"

namespace Stream
{
// Options that host threads set, save and copy at the same time: every access holds one mutex,
// and readers take a copy, so that an object created from the options keeps those of its creation.
class CGuardedOptions
{
public:
    CGuardedOptions() = default;

    CGuardedOptions(const CGuardedOptions&) = delete;
    CGuardedOptions& operator=(const CGuardedOptions&) = delete;

    // A copy of the options as they are now.
    SessionOptions Get() const
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Options;
    }

    void Set(const SessionOptions& Options)
    {
        Change([&](SessionOptions& Own) { Own = Options; });
    }

    // Edit(options) under the mutex, for a change of some fields that keeps the others.
    template <typename Editor>
    void Change(Editor&& Edit)
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        Edit(m_Options);
    }

private:
    mutable std::mutex m_Mutex;
    SessionOptions m_Options;
};
}  // namespace Stream
