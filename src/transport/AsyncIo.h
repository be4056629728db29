#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace Stream
{
// One I/O service with its keep-alive work and a stopped flag.
class CAsyncIo : public std::enable_shared_from_this<CAsyncIo>
{
public:
    using IoService = boost::asio::io_context;

    CAsyncIo();
    virtual ~CAsyncIo();

    CAsyncIo(const CAsyncIo&) = delete;
    CAsyncIo& operator=(const CAsyncIo&) = delete;

    IoService& GetIoService() { return m_IoService; }
    bool IsStopped() const;

    // Drains the service on the calling thread, then stops it; only the first call acts.
    void Stop();
    // Makes a stopped service runnable again; starts no thread.
    void Restart();

    // Posts Notification; with Wait, returns once it has run. Never waits on the service's own
    // worker thread (it would wait for itself) or on a stopped service (it runs nothing any more).
    void Post(std::function<void()> Notification, bool Wait);

private:
    using Work = boost::asio::executor_work_guard<IoService::executor_type>;

    IoService m_IoService;
    std::shared_ptr<Work> m_Work;
    std::atomic<int> m_Stopped{0};
};
}  // namespace Stream
