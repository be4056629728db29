/*
 * Runs a repeating timer on the shared I/O service. Start posts the first arming; each expiry
 * calls OnTimer and arms again. Stop and timer errors both pass through HandleTimer into
 * HandleError. Handlers hold a shared pointer to the object, so it must be owned by one before
 * Start or Stop is called.
 */
#include "transport/Synchronizer.h"

#include <boost/asio/post.hpp>

namespace Stream
{
CSynchronizer::CSynchronizer(const std::shared_ptr<CAsyncIo>& AsyncIo)
    : m_AsyncIo(AsyncIo), m_Timer(AsyncIo->GetIoService())
{
}

CSynchronizer::~CSynchronizer() = default;

void CSynchronizer::Start(const std::string& Instance, const boost::posix_time::time_duration& Interval)
{
    Logger::AddInstance(m_Log, Instance);
    m_Interval = std::chrono::microseconds(Interval.total_microseconds());
    // Armed on the worker thread, so the timer is never touched by two threads.
    boost::asio::post(m_AsyncIo->GetIoService(), [Self = shared_from_this()] { Self->StartTimer(); });
}

void CSynchronizer::StartTimer()
{
    m_ArmTime = Clock::now();
    m_Timer.expires_after(m_Interval);
    m_Timer.async_wait([Self = shared_from_this()](const ErrorCode& Error) { Self->HandleTimer(Error); });
}

void CSynchronizer::HandleTimer(const ErrorCode& Error)
{
    if (Error || m_Stopping.load() == 1 || m_AsyncIo->IsStopped())
    {
        HandleError(Error);
        return;
    }
    const auto Elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_ArmTime);
    OnTimer(boost::posix_time::microseconds(Elapsed.count()));
    StartTimer();
}

void CSynchronizer::HandleError(const ErrorCode& Error)
{
    // Only the first caller moves the flag from 0 to 1. Cancelling the timer makes a pending wait
    // come back with an error, and that second call ends here without another OnError.
    int Expected = 0;
    if (!m_Stopping.compare_exchange_strong(Expected, 1))
        return;
    m_Timer.cancel();
    OnError(Error);
}

void CSynchronizer::Stop(bool Wait)
{
    m_AsyncIo->Post([Self = shared_from_this()] { Self->HandleTimer(boost::asio::error::operation_aborted); }, Wait);
}
}  // namespace Stream
