#pragma once

#include <memory>
#include <thread>

#include "transport/AsyncIo.h"

namespace qeltest
{
// One I/O service run by one worker thread, as the library runs its services.
class CIoThread
{
public:
    CIoThread()
        : m_AsyncIo(std::make_shared<Stream::CAsyncIo>()), m_Thread([Io = m_AsyncIo] { Io->GetIoService().run(); })
    {
    }

    ~CIoThread()
    {
        m_AsyncIo->Stop();
        m_Thread.join();
    }

    CIoThread(const CIoThread&) = delete;
    CIoThread& operator=(const CIoThread&) = delete;

    const std::shared_ptr<Stream::CAsyncIo>& Io() const { return m_AsyncIo; }

private:
    std::shared_ptr<Stream::CAsyncIo> m_AsyncIo;
    std::thread m_Thread;
};
}  // namespace qeltest
