#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "transport/AsyncIo.h"

namespace Stream
{
// One deadline on an I/O service: exactly one wait is pending until Stop. Its handler re-checks
// the expiry when it runs, so a completion that raced a new expiry never fires.
// Park, Arm, Stop and Restart are callable from any thread; the expiry callback runs on the
// service's worker thread, never after Stop has returned.
class CDeadline
{
public:
    using Clock = std::chrono::steady_clock;

    CDeadline(const std::shared_ptr<CAsyncIo>& AsyncIo, std::function<void()> OnExpiry);
    ~CDeadline();

    CDeadline(const CDeadline&) = delete;
    CDeadline& operator=(const CDeadline&) = delete;

    // Moves the expiry to infinity.
    void Park();
    // Moves the expiry to Limit from now; a limit beyond the clock's range parks.
    void Arm(Clock::duration Limit);
    // Cancels, ignores every later Park or Arm and waits until no handler of this deadline runs;
    // it does not wait on a stopped service or on the service's own worker thread.
    void Stop();
    // Makes a stopped deadline armable again; arms nothing.
    void Restart();

private:
    using ErrorCode = boost::system::error_code;

    // Shared with every pending handler, so that one completing after this object is gone
    // finds it stopped and touches nothing else.
    struct Shared
    {
        std::mutex Mutex;
        std::condition_variable Condition;
        // Waits whose handler has not run yet.
        int Waits = 0;
        // Identifies the current expiry; a completion of an earlier one only releases its count.
        std::uint64_t Generation = 0;
        bool Stopped = false;
    };

    void SetExpiry(Clock::time_point Expiry);
    // Under the shared mutex.
    void StartWait();
    static void HandleWait(CDeadline* Self, const std::shared_ptr<Shared>& State, const ErrorCode& Error,
                           std::uint64_t Generation);
    // Under the shared mutex; true when the current expiry has passed.
    bool HasExpired(std::uint64_t Generation);
    static void ReleaseWait(Shared& State);

    std::shared_ptr<CAsyncIo> m_AsyncIo;
    std::function<void()> m_OnExpiry;
    // Guarded by the shared mutex.
    boost::asio::steady_timer m_Timer;
    const std::shared_ptr<Shared> m_Shared;
};
}  // namespace Stream
