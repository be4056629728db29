#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "CommandAnswer.h"
#include "Listener.h"
#include "RpcDispatcher.h"
#include "StreamSettings.h"
#include "devsim/CommandReply.h"
#include "devsim/DeviceConfig.h"
#include "devsim/RecordedRequest.h"

namespace devsim
{
class CommandSession;
class DataSession;

// The device's servers and sessions. Members marked "I/O thread" are used there only; the
// request log, the reply script and the counters are safe from any thread.
class Simulator
{
public:
    explicit Simulator(DeviceConfig config);
    ~Simulator();

    boost::asio::io_context& Io() { return m_Io; }
    unsigned short DataPort() const { return m_DataPort; }
    unsigned short CommandPort() const { return m_CommandPort; }
    const DeviceConfig& Config() const { return m_Config; }

    // I/O thread.
    void Shutdown();
    void SendToData(const std::string& bytes);
    bool DataFlushed() const;
    std::size_t OpenDataConnections() const;
    DataSession* NewestData() const;
    void RefuseData(bool refuse);
    void DropDataOnAccept(bool drop) { m_DropData = drop; }
    void CloseDataConnections();
    void ResetDataConnections();
    void SetSilent(bool silent);
    void SetFillLevel(std::uint32_t level) { m_Settings.FillLevel = level; }
    void RefuseCommands(bool refuse);
    void DropCommandsOnAccept(bool drop) { m_DropCommands = drop; }

    // Any thread.
    void PushReply(const CommandReply& reply);
    void SetStandingReply(const CommandReply& reply);
    std::vector<RecordedRequest> Requests() const;
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    std::size_t AcceptedData() const { return m_AcceptedData; }
    std::size_t AcceptedCommands() const { return m_AcceptedCommands; }

private:
    void AcceptData(boost::asio::ip::tcp::socket socket);
    void AcceptCommand(boost::asio::ip::tcp::socket socket);
    CommandAnswer HandleRequest(const RecordedRequest& request);
    CommandReply TakeReply(const std::string& method);
    std::string ReplyBytes(const RecordedRequest& request, const CommandReply& reply) const;
    void Execute(const RecordedRequest& request, const CommandReply& reply) const;
    void Record(const RecordedRequest& request);

    boost::asio::io_context m_Io;  // first member: the sessions its handlers hold go before it
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_Work;
    DeviceConfig m_Config;
    StreamSettings m_Settings;  // I/O thread
    RpcDispatcher m_Dispatcher;
    std::unique_ptr<Listener> m_Commands;  // I/O thread after construction
    std::unique_ptr<Listener> m_Data;
    unsigned short m_CommandPort;
    unsigned short m_DataPort;
    std::vector<std::shared_ptr<DataSession>> m_DataSessions;      // I/O thread; oldest first
    std::vector<std::weak_ptr<CommandSession>> m_CommandSessions;  // I/O thread
    bool m_DropData = false;                                       // I/O thread
    bool m_DropCommands = false;                                   // I/O thread
    mutable std::mutex m_Mutex;                                    // guards the reply script and the request log
    mutable std::condition_variable m_RequestArrived;
    std::deque<CommandReply> m_Replies;
    CommandReply m_StandingReply;
    std::vector<RecordedRequest> m_Requests;
    std::atomic<std::size_t> m_AcceptedData{0};
    std::atomic<std::size_t> m_AcceptedCommands{0};
};
}  // namespace devsim
