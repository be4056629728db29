#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include <boost/thread/thread.hpp>

#include "base/Error.h"
#include "base/Logger.h"
#include "core/GuardedOptions.h"
#include "core/SessionOptions.h"
#include "transport/AsyncIo.h"

namespace Json
{
class Value;
}

namespace Stream
{
class CSession;

// The process-wide object: global options, the sessions and the pool of I/O services with
// one worker thread each.  Created on demand by the exported functions, destroyed by
// QEL_Stream_Exit.  The sessions are shared with the host calls that use them; the last holder
// deletes a session.
class CSystem
{
public:
    using SessionMap = std::map<int, std::shared_ptr<CSession>>;

    CSystem();
    ~CSystem();

    CSystem(const CSystem&) = delete;
    CSystem& operator=(const CSystem&) = delete;

    // The one system object, created first when there is none.
    static CSystem& Instance();
    // The system object if one exists, else null; creates nothing.
    static CSystem* Existing();
    // Destroys the system object, if any (sessions and devices first, then the pool), once no
    // other host thread is inside an exported call; new calls wait until it is gone.
    static void Destroy();

    // Marks the host thread as inside an exported call while it lives; a call made inside
    // another counts once. It waits while Destroy runs.
    class CCall
    {
    public:
        CCall();
        ~CCall();
        CCall(const CCall&) = delete;
        CCall& operator=(const CCall&) = delete;
    };

    // A new session with the given id and the current global options; not yet added.
    std::unique_ptr<CSession> NewSession(int Id) const;
    // Adds the session; SessionAlreadyExisting (and the session destroyed) when its id is present.
    EError AddSession(std::shared_ptr<CSession> Session);
    // Waits for the session's devices to become idle, then removes it; its last holder deletes it.
    EError ExitSession(CSession* Session);
    std::shared_ptr<CSession> FindSession(int Id) const;
    // Visits the sessions in id order on a host thread, under the sessions' lock.
    void ForEachSession(const std::function<void(const CSession&)>& Visit) const;

    // What a configuration file holds, read whole before any of it is applied.
    struct SetUp
    {
        SessionOptions Options;
        SessionMap Sessions;
    };

    // The root object of the configuration file: global options and sessions in id order.
    Json::Value ToJson() const;
    // Reads a root object and changes nothing; raises for a badly typed or shaped one. Of
    // sessions with the same id the first stays.
    SetUp ReadSetUp(const Json::Value& Root);
    // Reads the root object whole, then sets its global options and adds its sessions whose
    // ids are not present yet; on a failure it raises and nothing has changed.
    void FromJson(const Json::Value& Root);

    // The I/O service for the next new device, taken from the pool in turn.
    std::shared_ptr<CAsyncIo> NextAsyncIo();
    std::size_t GetAsyncIoCount() const { return m_AsyncIos.size(); }

    // Global options, copied into each session that QEL_Stream_InitSession creates.
    CGuardedOptions Options;

private:
    void StartWorkerThreads();
    void WorkerThread(unsigned Index);
    bool RunService(CAsyncIo::IoService& Service);
    void DeleteSessions();
    void StopAsyncIos();
    // Stops the services and joins the workers without touching sessions or devices.
    void AbandonWorkers();
    static void AbandonAtExit();

    SessionMap m_Sessions;
    // Guards m_Sessions; sessions are dropped outside it.
    mutable std::shared_mutex m_SessionsMutex;
    Logger::SeverityLogger m_Log;
    std::vector<std::shared_ptr<CAsyncIo>> m_AsyncIos;
    std::atomic<unsigned> m_NextAsyncIoIndex{0};
    boost::thread_group m_WorkerThreads;
};
}  // namespace Stream
