#include "transport/AsyncIo.h"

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
}  // namespace Stream
