#include "transport/Deadline.h"

#include <utility>

#include <boost/asio/error.hpp>

namespace Stream
{
CDeadline::CDeadline(const std::shared_ptr<CAsyncIo>& AsyncIo, std::function<void()> OnExpiry)
    : m_AsyncIo(AsyncIo), m_OnExpiry(std::move(OnExpiry)), m_Timer(AsyncIo->GetIoService()),
      m_Shared(std::make_shared<Shared>())
{
}

CDeadline::~CDeadline()
{
    Stop();
}

void CDeadline::Park()
{
    SetExpiry(Clock::time_point::max());
}

void CDeadline::Arm(Clock::duration Limit)
{
    const Clock::time_point Now = Clock::now();
    if (Limit >= Clock::time_point::max() - Now)
        Park();
    else
        SetExpiry(Now + Limit);
}

void CDeadline::SetExpiry(Clock::time_point Expiry)
{
    std::lock_guard<std::mutex> Lock(m_Shared->Mutex);
    if (m_Shared->Stopped)
        return;
    // Replacing the expiry cancels the wait pending before.
    m_Timer.expires_at(Expiry);
    ++m_Shared->Generation;
    StartWait();
}

void CDeadline::StartWait()
{
    ++m_Shared->Waits;
    m_Timer.async_wait([this, State = m_Shared, Generation = m_Shared->Generation](const ErrorCode& Error) {
        HandleWait(this, State, Error, Generation);
    });
}

void CDeadline::HandleWait(CDeadline* Self, const std::shared_ptr<Shared>& State, const ErrorCode& Error,
                           std::uint64_t Generation)
{
    bool Expired = false;
    if (Error != boost::asio::error::operation_aborted)
    {
        std::lock_guard<std::mutex> Lock(State->Mutex);
        Expired = !State->Stopped && Self->HasExpired(Generation);
    }
    // Outside the lock: the callback may park or arm this deadline again.
    if (Expired)
        Self->m_OnExpiry();
    ReleaseWait(*State);
}

bool CDeadline::HasExpired(std::uint64_t Generation)
{
    if (Generation != m_Shared->Generation)
        return false;
    if (Clock::now() >= m_Timer.expiry())
        return true;
    // Completed before its expiry: wait again on the same expiry.
    StartWait();
    return false;
}

void CDeadline::ReleaseWait(Shared& State)
{
    std::lock_guard<std::mutex> Lock(State.Mutex);
    if (--State.Waits == 0)
        State.Condition.notify_all();
}

void CDeadline::Stop()
{
    std::unique_lock<std::mutex> Lock(m_Shared->Mutex);
    m_Shared->Stopped = true;
    m_Timer.cancel();
    // A stopped service runs no handler any more, and the worker would wait for itself.
    if (m_AsyncIo->IsStopped() || m_AsyncIo->GetIoService().get_executor().running_in_this_thread())
        return;
    m_Shared->Condition.wait(Lock, [this] { return m_Shared->Waits == 0; });
}

void CDeadline::Restart()
{
    std::lock_guard<std::mutex> Lock(m_Shared->Mutex);
    m_Shared->Stopped = false;
}
}  // namespace Stream
