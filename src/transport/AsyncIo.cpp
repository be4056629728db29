#include "transport/AsyncIo.h"

#include <future>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

namespace Stream
{
CAsyncIo::CAsyncIo() : m_Work(std::make_shared<Work>(m_IoService.get_executor()))
{
}

CAsyncIo::~CAsyncIo()
{
    m_Work.reset();
}

bool CAsyncIo::IsStopped() const
{
    return m_Stopped.load() == 1;
}

void CAsyncIo::Stop()
{
    int Expected = 0;
    if (!m_Stopped.compare_exchange_strong(Expected, 1))
        return;
    m_Work.reset();
    boost::system::error_code Error;
    m_IoService.run(Error);
    if (Error)
        throw boost::system::system_error(Error);
    m_IoService.stop();
}

void CAsyncIo::Restart()
{
    int Expected = 1;
    if (!m_Stopped.compare_exchange_strong(Expected, 0))
        return;
    m_IoService.restart();
    m_Work = std::make_shared<Work>(m_IoService.get_executor());
}

void CAsyncIo::Post(std::function<void()> Notification, bool Wait)
{
    if (!Wait || IsStopped() || m_IoService.get_executor().running_in_this_thread())
    {
        boost::asio::post(m_IoService, std::move(Notification));
        return;
    }
    // A handler destroyed unrun (a throwing notification, a destroyed service) breaks the
    // promise, which ends the wait as well.
    std::promise<void> Ran;
    std::future<void> Done = Ran.get_future();
    boost::asio::post(m_IoService, [Notification = std::move(Notification), Ran = std::move(Ran)]() mutable {
        Notification();
        Ran.set_value();
    });
    Done.wait();
}
}  // namespace Stream
