#pragma once

// Shared helpers of the transport tests: an I/O service on its own thread, polling, log capture.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include "api/Logger.h"
#include "transport/AsyncIo.h"

namespace TransportTest
{
using namespace std::chrono_literals;

// One I/O service run by one worker thread, as the library runs its services.
class IoThread
{
public:
    IoThread()
        : m_AsyncIo(std::make_shared<Stream::CAsyncIo>()),
          m_Thread([Io = m_AsyncIo] { Io->GetIoService().run(); })
    {
    }

    ~IoThread()
    {
        m_AsyncIo->Stop();
        m_Thread.join();
    }

    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    const std::shared_ptr<Stream::CAsyncIo>& Io() const { return m_AsyncIo; }

private:
    std::shared_ptr<Stream::CAsyncIo> m_AsyncIo;
    std::thread m_Thread;
};

// Polls until Done holds. The limit counts polls rather than clock time, so that a process
// stalled by a loaded machine still gets the whole allowance of polls.
template <class Predicate>
bool WaitUntil(Predicate Done, std::chrono::milliseconds Timeout = 10000ms)
{
    constexpr auto Poll = 2ms;
    for (auto Waited = 0ms; !Done(); Waited += Poll)
    {
        if (Waited >= Timeout)
            return false;
        std::this_thread::sleep_for(Poll);
    }
    return true;
}

struct LogRecord
{
    Logger::severity_level Level;
    std::string Message;
    std::string Instance;
};

// Turns logging on and collects every record while it exists.
class LogCapture
{
public:
    LogCapture()
        : m_Backend(boost::make_shared<Backend>()),
          m_Sink(boost::make_shared<Sink>(m_Backend))
    {
        // The library keeps logging off until it is configured.
        boost::log::core::get()->set_logging_enabled(true);
        boost::log::core::get()->add_sink(m_Sink);
    }

    ~LogCapture()
    {
        boost::log::core::get()->remove_sink(m_Sink);
        boost::log::core::get()->set_logging_enabled(false);
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> Records() const { return m_Backend->Records(); }

    // Records whose message starts with Prefix.
    std::vector<LogRecord> Starting(const std::string& Prefix) const
    {
        std::vector<LogRecord> Found;
        for (const LogRecord& Record : Records())
        {
            if (Record.Message.compare(0, Prefix.size(), Prefix) == 0)
                Found.push_back(Record);
        }
        return Found;
    }

private:
    class Backend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
    {
    public:
        void consume(const boost::log::record_view& Record)
        {
            const auto Level = boost::log::extract<Logger::severity_level>("Severity", Record);
            const auto Message = boost::log::extract<std::string>("Message", Record);
            const auto Instance = boost::log::extract<std::string>("Instance", Record);
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_Records.push_back({Level ? *Level : Logger::INFO, Message ? *Message : std::string(),
                                 Instance ? *Instance : std::string()});
        }

        std::vector<LogRecord> Records() const
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            return m_Records;
        }

    private:
        mutable std::mutex m_Mutex;
        std::vector<LogRecord> m_Records;
    };

    using Sink = boost::log::sinks::synchronous_sink<Backend>;

    boost::shared_ptr<Backend> m_Backend;
    boost::shared_ptr<Sink> m_Sink;
};
}  // namespace TransportTest
