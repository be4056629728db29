#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/system/error_code.hpp>

#include "base/Logger.h"
#include "transport/AsyncIo.h"

namespace Stream
{
// Periodic timer: each tick is armed one interval after the previous one has returned.
// The ticking ends once, by Stop or by a failure, and is reported once through OnError.
class CSynchronizer : public std::enable_shared_from_this<CSynchronizer>
{
public:
    explicit CSynchronizer(const std::shared_ptr<CAsyncIo>& AsyncIo);
    virtual ~CSynchronizer();

    CSynchronizer(const CSynchronizer&) = delete;
    CSynchronizer& operator=(const CSynchronizer&) = delete;

    void Start(const std::string& Instance, const boost::posix_time::time_duration& Interval);
    // Ends the ticking; with Wait, returns once the stop has run, except on the worker thread
    // of this synchronizer's I/O service or a stopped service, where it only posts.
    void Stop(bool Wait);

protected:
    using ErrorCode = boost::system::error_code;

    // Elapsed is the time from arming the timer to this call.
    virtual void OnTimer(const boost::posix_time::time_duration& Elapsed) = 0;
    virtual void OnError(const ErrorCode& Error) = 0;

    Logger::SeverityLogger& GetLog() { return m_Log; }

private:
    using Clock = std::chrono::steady_clock;

    void StartTimer();
    void HandleTimer(const ErrorCode& Error);
    void HandleError(const ErrorCode& Error);

    std::shared_ptr<CAsyncIo> m_AsyncIo;
    boost::asio::steady_timer m_Timer;
    Logger::SeverityLogger m_Log;
    Clock::time_point m_ArmTime{};
    Clock::duration m_Interval = std::chrono::seconds(1);
    std::atomic<int> m_Stopping{0};
};
}  // namespace Stream
