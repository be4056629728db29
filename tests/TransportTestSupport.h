#pragma once

// Shared helpers of the transport tests: an I/O service on its own thread, polling.

#include <chrono>
#include <memory>
#include <thread>

#include "transport/AsyncIo.h"

namespace TransportTest
{
using namespace std::chrono_literals;

// One I/O service run by one worker thread, as the library runs its services.
class IoThread
{
public:
    IoThread()
        : m_AsyncIo(std::make_shared<Stream::CAsyncIo>()),
          m_Thread([Io = m_AsyncIo] { Io->GetIoService().run(); })
    {
    }

    ~IoThread()
    {
        m_AsyncIo->Stop();
        m_Thread.join();
    }

    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    const std::shared_ptr<Stream::CAsyncIo>& Io() const { return m_AsyncIo; }

private:
    std::shared_ptr<Stream::CAsyncIo> m_AsyncIo;
    std::thread m_Thread;
};

// Polls until Done holds. The limit counts polls rather than clock time, so that a process
// stalled by a loaded machine still gets the whole allowance of polls.
template <class Predicate>
bool WaitUntil(Predicate Done, std::chrono::milliseconds Timeout = 10000ms)
{
    constexpr auto Poll = 2ms;
    for (auto Waited = 0ms; !Done(); Waited += Poll)
    {
        if (Waited >= Timeout)
            return false;
        std::this_thread::sleep_for(Poll);
    }
    return true;
}
}  // namespace TransportTest
