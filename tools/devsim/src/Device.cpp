/*
 * Runs a simulator on its own I/O thread and lets callers on other threads drive and watch it.
 * Sends are posted and return at once, while session queries and behaviour switches go through
 * OnIo, which blocks until the I/O thread has run them. Ports, replies and recorded requests are
 * reached directly on the caller's thread. The waiting methods poll such a query until it holds or
 * time runs out, except WaitForRequests, which the simulator handles itself.
 */
#include "devsim/Device.h"

#include <future>

#include <boost/asio/post.hpp>

#include "DataSession.h"
#include "MetaMessages.h"
#include "Simulator.h"

namespace devsim
{
namespace
{
constexpr std::chrono::milliseconds PollPeriod{5};

// Runs `task` on the simulator's I/O thread and returns its result.
template <typename Task>
auto OnIo(Simulator& simulator, Task task) -> decltype(task())
{
    // A packaged_task can only be moved, so a shared_ptr holds it and the posted handler stays
    // copyable.
    auto job = std::make_shared<std::packaged_task<decltype(task())()>>(std::move(task));
    auto result = job->get_future();
    boost::asio::post(simulator.Io(), [job] { (*job)(); });
    // Blocks until the task has run and rethrows what it threw. That is why tasks may capture the
    // caller's locals by reference, and why OnIo must not be called on the I/O thread: it would
    // wait for a job that this thread can no longer reach.
    return result.get();
}

// Tests the condition before looking at the clock, so a zero timeout still gives one test. With a
// 12 ms timeout and an instant condition, the tests come at about 0, 5, 10 and 15 ms, and the call
// returns false after the last one.
template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(PollPeriod);
    }
    return true;
}
}  // namespace

// The thread reads m_Simulator as it starts. Members are initialised in declaration order, so
// m_Simulator has to be declared before m_Thread.
Device::Device(DeviceConfig config)
    : m_Simulator(std::make_unique<Simulator>(std::move(config))),
      m_Thread([simulator = m_Simulator.get()] { simulator->Io().run(); })
{
}

Device::~Device()
{
    // Shutdown runs on the I/O thread like other posted work. The join must come before the
    // members are destroyed, because the thread works through a raw pointer to the simulator.
    boost::asio::post(m_Simulator->Io(), [simulator = m_Simulator.get()] { simulator->Shutdown(); });
    m_Thread.join();
}

unsigned short Device::DataPort() const
{
    return m_Simulator->DataPort();
}

unsigned short Device::CommandPort() const
{
    return m_Simulator->CommandPort();
}

std::string Device::StreamId() const
{
    return m_Simulator->Config().StreamId;
}

Json::Value Device::InitMessage() const
{
    return devsim::InitMessage(m_Simulator->Config(), m_Simulator->CommandPort());
}

// Copies the bytes into the handler, so the caller's string may go away at once. Returning does
// not mean that they were sent; WaitDataFlushed polls for that.
void Device::SendRaw(const std::string& bytes)
{
    boost::asio::post(m_Simulator->Io(), [simulator = m_Simulator.get(), bytes] { simulator->SendToData(bytes); });
}

void Device::SendBlock(std::uint32_t type, std::uint32_t signalNumber, const std::string& data, HeaderForm form)
{
    SendRaw(EncodeBlock(type, signalNumber, data, form));
}

void Device::SendMeta(std::uint32_t signalNumber, const Json::Value& message)
{
    SendRaw(EncodeMetaBlock(signalNumber, message));
}

// Takes the text as it is, without building or checking JSON, so malformed messages and other meta
// types can be sent too.
void Device::SendMetaText(std::uint32_t signalNumber, const std::string& text, std::uint32_t metaType)
{
    SendBlock(MetaBlock, signalNumber, EncodeMetaPayload(text, metaType));
}

bool Device::WaitDataFlushed(Timeout timeout)
{
    Simulator& simulator = *m_Simulator;
    return PollUntil([&simulator] { return OnIo(simulator, [&simulator] { return simulator.DataFlushed(); }); },
                     timeout);
}

std::size_t Device::OpenDataConnections() const
{
    Simulator& simulator = *m_Simulator;
    return OnIo(simulator, [&simulator] { return simulator.OpenDataConnections(); });
}

std::size_t Device::AcceptedDataConnections() const
{
    return m_Simulator->AcceptedData();
}

// Compares with >= because several accepts may fall between two polls: waiting for 2 also succeeds
// when the count jumps from 1 to 3.
bool Device::WaitForDataConnections(std::size_t accepted, Timeout timeout)
{
    return PollUntil([this, accepted] { return AcceptedDataConnections() >= accepted; }, timeout);
}

// Returns true at once if no client has connected yet, so wait for the connection first when its
// end is what matters.
bool Device::WaitForNoDataConnection(Timeout timeout)
{
    return PollUntil([this] { return OpenDataConnections() == 0; }, timeout);
}

// Returns only after the I/O thread has run the call, so the caller's next step comes after it.
// The other switches work the same way.
void Device::RefuseData(bool refuse)
{
    Simulator& simulator = *m_Simulator;
    OnIo(simulator, [&simulator, refuse] { simulator.RefuseData(refuse); });
}

void Device::DropDataOnAccept(bool drop)
{
    Simulator& simulator = *m_Simulator;
    OnIo(simulator, [&simulator, drop] { simulator.DropDataOnAccept(drop); });
}

void Device::CloseDataConnections()
{
    Simulator& simulator = *m_Simulator;
    OnIo(simulator, [&simulator] { simulator.CloseDataConnections(); });
}

void Device::ResetDataConnections()
{
    Simulator& simulator = *m_Simulator;
    OnIo(simulator, [&simulator] { simulator.ResetDataConnections(); });
}

void Device::SetSilent(bool silent)
{
    Simulator& simulator = *m_Simulator;
    OnIo(simulator, [&simulator, silent] { simulator.SetSilent(silent); });
}

void Device::SetFillLevel(std::uint32_t level)
{
    Simulator& simulator = *m_Simulator;
    OnIo(simulator, [&simulator, level] { simulator.SetFillLevel(level); });
}

// The session pointer is used only inside the task, on the I/O thread; just the number leaves it.
// Without a session the result is 0, which WaitForSubscribed reads as not subscribed yet.
std::uint32_t Device::SignalNumber(const std::string& path) const
{
    Simulator& simulator = *m_Simulator;
    return OnIo(simulator, [&simulator, &path]() -> std::uint32_t {
        const DataSession* session = simulator.NewestData();
        return session != nullptr ? session->SignalNumber(path) : 0;
    });
}

std::vector<std::string> Device::Subscribed() const
{
    Simulator& simulator = *m_Simulator;
    return OnIo(simulator, [&simulator] {
        const DataSession* session = simulator.NewestData();
        return session != nullptr ? session->SubscribedPaths() : std::vector<std::string>();
    });
}

bool Device::WaitForSubscribed(const std::string& path, Timeout timeout) const
{
    return PollUntil([this, &path] { return SignalNumber(path) != 0; }, timeout);
}

// Without a session this is 0 too, so 0 does not prove that a session exists.
std::uint64_t Device::SamplesSent(const std::string& path) const
{
    Simulator& simulator = *m_Simulator;
    return OnIo(simulator, [&simulator, &path]() -> std::uint64_t {
        const DataSession* session = simulator.NewestData();
        return session != nullptr ? session->SamplesSent(path) : 0;
    });
}

void Device::PushReply(const CommandReply& reply)
{
    m_Simulator->PushReply(reply);
}

void Device::SetStandingReply(const CommandReply& reply)
{
    m_Simulator->SetStandingReply(reply);
}

std::vector<RecordedRequest> Device::Requests() const
{
    return m_Simulator->Requests();
}

bool Device::WaitForRequests(std::size_t count, Timeout timeout) const
{
    return m_Simulator->WaitForRequests(count, timeout);
}

std::size_t Device::AcceptedCommandConnections() const
{
    return m_Simulator->AcceptedCommands();
}

bool Device::WaitForCommandConnections(std::size_t accepted, Timeout timeout) const
{
    return PollUntil([this, accepted] { return AcceptedCommandConnections() >= accepted; }, timeout);
}

void Device::RefuseCommands(bool refuse)
{
    Simulator& simulator = *m_Simulator;
    OnIo(simulator, [&simulator, refuse] { simulator.RefuseCommands(refuse); });
}

void Device::DropCommandsOnAccept(bool drop)
{
    Simulator& simulator = *m_Simulator;
    OnIo(simulator, [&simulator, drop] { simulator.DropCommandsOnAccept(drop); });
}
}  // namespace devsim
