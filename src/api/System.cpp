#include "api/System.h"

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>

#include <boost/system/system_error.hpp>

#include "api/Session.h"
#include "base/ExceptionBarrier.h"
#include "platform/Platform.h"

namespace Stream
{
namespace
{
std::atomic<CSystem*> g_System{nullptr};
std::mutex g_SystemCreation;

// Host threads inside an exported call, and whether Destroy holds new calls back. A call counts
// itself first and then looks at the flag, Destroy sets the flag and then looks at the count, so
// one of the two always sees the other; the mutex serves only the waits.
std::atomic<int> g_Calls{0};
std::atomic<bool> g_Destroying{false};
std::mutex g_CallsMutex;
std::condition_variable g_CallsCondition;
thread_local int t_CallDepth = 0;

void LeaveCall()
{
    if (g_Calls.fetch_sub(1) != 1 || !g_Destroying.load())
        return;
    {
        // Taken so that the notification cannot fall between Destroy's test and its wait.
        std::lock_guard<std::mutex> Lock(g_CallsMutex);
    }
    g_CallsCondition.notify_all();
}
}  // namespace

CSystem::CCall::CCall()
{
    if (t_CallDepth++ > 0)
        return;
    for (;;)
    {
        g_Calls.fetch_add(1);
        if (!g_Destroying.load())
            return;
        // Destroy is under way: the call steps back and waits until it is done.
        LeaveCall();
        std::unique_lock<std::mutex> Lock(g_CallsMutex);
        g_CallsCondition.wait(Lock, [] { return !g_Destroying.load(); });
    }
}

CSystem::CCall::~CCall()
{
    if (--t_CallDepth == 0)
        LeaveCall();
}

CSystem::CSystem()
{
    const unsigned Count = Platform::ProcessorCount();
    for (unsigned Index = 0; Index < Count; ++Index)
        m_AsyncIos.push_back(std::make_shared<CAsyncIo>());
    StartWorkerThreads();
}

CSystem::~CSystem()
{
    DeleteSessions();
    StopAsyncIos();
    m_WorkerThreads.join_all();
}

CSystem& CSystem::Instance()
{
    if (CSystem* System = g_System.load())
        return *System;
    std::lock_guard<std::mutex> Lock(g_SystemCreation);
    if (CSystem* System = g_System.load())
        return *System;
    static std::once_flag AtExitRegistration;
    std::call_once(AtExitRegistration, [] {
        // The global logger must outlive the worker threads that the exit hook stops.
        g_Logger::get();
        std::atexit(&CSystem::AbandonAtExit);
    });
    CSystem* System = new CSystem();
    g_System.store(System);
    return *System;
}

CSystem* CSystem::Existing()
{
    return g_System.load();
}

void CSystem::Destroy()
{
    // The caller's own call is the one that destroys; a second Destroy waits for the first.
    const int Own = t_CallDepth > 0 ? 1 : 0;
    std::unique_lock<std::mutex> Calls(g_CallsMutex);
    g_Calls.fetch_sub(Own);
    g_CallsCondition.notify_all();
    g_CallsCondition.wait(Calls, [] { return !g_Destroying.load(); });
    g_Destroying.store(true);
    // No other thread may still hold a device, a session or this object when they are deleted.
    g_CallsCondition.wait(Calls, [] { return g_Calls.load() == 0; });
    Calls.unlock();
    CSystem* System = nullptr;
    {
        std::lock_guard<std::mutex> Lock(g_SystemCreation);
        System = g_System.exchange(nullptr);
    }
    delete System;
    Calls.lock();
    g_Calls.fetch_add(Own);
    g_Destroying.store(false);
    Calls.unlock();
    g_CallsCondition.notify_all();
}

void CSystem::AbandonAtExit()
{
    // A host that exits without QEL_Stream_Exit: the devices are left as they are, only the
    // worker threads are ended so that nothing runs while the process tears down.
    if (CSystem* System = g_System.load())
        System->AbandonWorkers();
}

std::unique_ptr<CSession> CSystem::NewSession(int Id) const
{
    auto Session = std::make_unique<CSession>(Id);
    Session->Options.Set(Options.Get());
    return Session;
}

EError CSystem::AddSession(std::shared_ptr<CSession> Session)
{
    std::unique_lock<std::shared_mutex> Lock(m_SessionsMutex);
    const int Id = Session->GetId();
    if (m_Sessions.count(Id) != 0)
        return SessionAlreadyExisting;
    m_Sessions.emplace(Id, std::move(Session));
    return Ok;
}

EError CSystem::ExitSession(CSession* Session)
{
    if (FindSession(Session->GetId()).get() != Session)
        return SessionNotFound;
    Session->WaitDevicesIdle();
    std::shared_ptr<CSession> Removed;
    {
        std::unique_lock<std::shared_mutex> Lock(m_SessionsMutex);
        const auto Found = m_Sessions.find(Session->GetId());
        if (Found == m_Sessions.end() || Found->second.get() != Session)
            return SessionNotFound;
        Removed = std::move(Found->second);
        m_Sessions.erase(Found);
    }
    return Ok;
}

std::shared_ptr<CSession> CSystem::FindSession(int Id) const
{
    std::shared_lock<std::shared_mutex> Lock(m_SessionsMutex);
    const auto Found = m_Sessions.find(Id);
    return Found == m_Sessions.end() ? nullptr : Found->second;
}

void CSystem::ForEachSession(const std::function<void(const CSession&)>& Visit) const
{
    std::shared_lock<std::shared_mutex> Lock(m_SessionsMutex);
    for (const auto& Entry : m_Sessions)
        Visit(*Entry.second);
}

std::shared_ptr<CAsyncIo> CSystem::NextAsyncIo()
{
    const unsigned Index = m_NextAsyncIoIndex.fetch_add(1) % m_AsyncIos.size();
    return m_AsyncIos[Index];
}

void CSystem::StartWorkerThreads()
{
    for (unsigned Index = 0; Index < m_AsyncIos.size(); ++Index)
    {
        m_WorkerThreads.create_thread([this, Index] { WorkerThread(Index); });
    }
}

void CSystem::WorkerThread(unsigned Index)
{
    QEL_LOG_SCOPE();
    QEL_LOG(m_Log, TRACE) << "Stream::CSystem::WorkerThread"
                          << ": Started";
    // A thread can raise only its own nice value, so each worker does it for itself.
    const int Priority = Platform::RaiseCurrentThreadPriority();
    QEL_LOG(m_Log, DEBUG) << "WorkerThread Id: " << Platform::CurrentThreadId() << " Priority: " << Priority;
    CAsyncIo::IoService& Service = m_AsyncIos[Index]->GetIoService();
    // A handler that throws ends one run only; the service is run again so that the devices
    // bound to it keep being served.
    while (!RunService(Service))
    {
    }
    QEL_LOG(m_Log, TRACE) << "Stream::CSystem::WorkerThread"
                          << ": Finished";
}

bool CSystem::RunService(CAsyncIo::IoService& Service)
{
    const auto Run = [&] {
        boost::system::error_code Error;
        Service.run(Error);
        if (Error)
            QEL_LOG(m_Log, ERROR) << "Stream::CSystem::WorkerThread"
                                  << ": Exception occured: " << boost::system::system_error(Error).what();
        return true;
    };
    return CatchAndLog(m_Log, {"Stream::CSystem::WorkerThread", ": Exception occured"}, Run, [] { return false; });
}

void CSystem::DeleteSessions()
{
    for (;;)
    {
        std::shared_ptr<CSession> Removed;
        {
            std::unique_lock<std::shared_mutex> Lock(m_SessionsMutex);
            if (m_Sessions.empty())
                return;
            Removed = std::move(m_Sessions.begin()->second);
            m_Sessions.erase(m_Sessions.begin());
        }
    }
}

void CSystem::StopAsyncIos()
{
    for (const std::shared_ptr<CAsyncIo>& AsyncIo : m_AsyncIos)
    {
        CatchAndLog(
            m_Log, {"Stream::CSystem::~CSystem"}, [&] { AsyncIo->Stop(); }, [] {});
    }
}

void CSystem::AbandonWorkers()
{
    for (const std::shared_ptr<CAsyncIo>& AsyncIo : m_AsyncIos)
        AsyncIo->GetIoService().stop();
    m_WorkerThreads.join_all();
}
}  // namespace Stream
