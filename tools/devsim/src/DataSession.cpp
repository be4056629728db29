#include "DataSession.h"

#include <algorithm>

#include <boost/asio/write.hpp>

#include "MetaMessages.h"
#include "NtpClock.h"
#include "devsim/Framing.h"

namespace devsim
{
namespace
{
constexpr std::chrono::milliseconds TickPeriod{5};
constexpr std::size_t PacedBacklogLimit = 4 * 1024 * 1024;  // pause generating beyond this
constexpr std::size_t FastBacklogTarget = 256 * 1024;       // keep this much queued when pacing is off
constexpr std::uint32_t FastBlocksPerRound = 4;
constexpr std::size_t RoundBudget = 1024 * 1024;  // most bytes generated in one round

std::chrono::nanoseconds Seconds(double seconds)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}
}  // namespace

DataSession::DataSession(boost::asio::ip::tcp::socket socket, const DeviceConfig& config,
                         const StreamSettings& settings, unsigned short commandPort)
    : m_Socket(std::move(socket)), m_Tick(m_Socket.get_executor()), m_Config(config), m_Settings(settings),
      m_CommandPort(commandPort)
{
}

void DataSession::Start()
{
    boost::system::error_code ignored;
    m_Socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    const auto now = Clock::now();
    m_NextTime = now + m_Config.TimeInterval;
    m_NextFill = now + m_Config.FillInterval;
    m_NextAlive = now + Seconds(m_Config.AliveInterval);
    if (m_Config.SendStreamMeta)
        SendStreamMeta();
    StartRead();
    StartTick();
}

void DataSession::Close()
{
    Shut(false);
}

void DataSession::Reset()
{
    Shut(true);
}

void DataSession::Shut(bool reset)
{
    if (!m_Open)
        return;
    m_Open = false;
    m_Queue.clear();
    m_QueuedBytes = 0;
    m_Tick.cancel();
    boost::system::error_code ignored;
    if (reset)
        m_Socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    else
        m_Socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    m_Socket.close(ignored);
}

void DataSession::Queue(std::string bytes)
{
    if (!m_Open || bytes.empty())
        return;
    m_QueuedBytes += bytes.size();
    m_Queue.push_back(std::move(bytes));
    StartWrite();
}

void DataSession::QueueMeta(std::uint32_t signalNumber, const Json::Value& message)
{
    Queue(EncodeMetaBlock(signalNumber, message, Form()));
}

void DataSession::Resume()
{
    StartWrite();
}

std::vector<std::string> DataSession::Subscribe(const std::vector<std::string>& paths,
                                                const std::vector<std::string>& skip)
{
    std::vector<std::string> unknown;
    for (const auto& path : paths)
    {
        if (std::find(skip.begin(), skip.end(), path) != skip.end() || SignalNumber(path) != 0)
            continue;
        const SignalConfig* offered = FindOffered(path);
        if (offered == nullptr)
        {
            unknown.push_back(path);
            continue;
        }
        m_Streams.push_back(std::make_unique<SignalStream>(*offered, m_NextNumber++, Form()));
        if (m_Config.SendSignalMeta)
            for (const auto& message : m_Streams.back()->SubscribeMeta())
                QueueMeta(m_Streams.back()->Number(), message);
    }
    return unknown;
}

std::vector<std::string> DataSession::Unsubscribe(const std::vector<std::string>& paths)
{
    std::vector<std::string> missing;
    for (const auto& path : paths)
    {
        const auto found = std::find_if(m_Streams.begin(), m_Streams.end(),
                                        [&path](const auto& stream) { return stream->Path() == path; });
        if (found == m_Streams.end())
        {
            missing.push_back(path);
            continue;
        }
        if (m_Config.SendSignalMeta)
            QueueMeta((*found)->Number(), UnsubscribeMessage());
        m_Streams.erase(found);
    }
    return missing;
}

std::uint32_t DataSession::SignalNumber(const std::string& path) const
{
    for (const auto& stream : m_Streams)
        if (stream->Path() == path)
            return stream->Number();
    return 0;
}

std::vector<std::string> DataSession::SubscribedPaths() const
{
    std::vector<std::string> paths;
    for (const auto& stream : m_Streams)
        paths.push_back(stream->Path());
    return paths;
}

std::uint64_t DataSession::SamplesSent(const std::string& path) const
{
    for (const auto& stream : m_Streams)
        if (stream->Path() == path)
            return stream->SamplesSent();
    return 0;
}

void DataSession::SendStreamMeta()
{
    QueueMeta(0, ApiVersionMessage(m_Config.ApiVersion));
    QueueMeta(0, InitMessage(m_Config, m_CommandPort));
    QueueMeta(0, AvailableMessage(m_Config));
    QueueMeta(0, TimeMessage(NtpNow()));
}

void DataSession::StartTick()
{
    m_Tick.expires_after(TickPeriod);
    m_Tick.async_wait([self = shared_from_this()](const boost::system::error_code& error) { self->OnTick(error); });
}

void DataSession::OnTick(const boost::system::error_code& error)
{
    if (error || !m_Open)
        return;
    if (!m_Settings.Silent)
    {
        const auto now = Clock::now();
        SendPeriodicMeta(now);
        Produce(now);
    }
    StartTick();
}

void DataSession::SendPeriodicMeta(Clock::time_point now)
{
    if (m_Config.TimeInterval.count() > 0 && now >= m_NextTime)
    {
        QueueMeta(0, TimeMessage(NtpNow()));
        m_NextTime = now + m_Config.TimeInterval;
    }
    if (m_Config.FillInterval.count() > 0 && now >= m_NextFill)
    {
        QueueMeta(0, FillMessage(m_Settings.FillLevel));
        m_NextFill = now + m_Config.FillInterval;
    }
    if (m_Config.AliveInterval > 0.0 && now >= m_NextAlive)
    {
        QueueMeta(0, AliveMessage());
        m_NextAlive = now + Seconds(m_Config.AliveInterval);
    }
}

void DataSession::Produce(Clock::time_point now)
{
    if (m_Streams.empty())
        return;
    const bool fast = m_Config.Pace == Pacing::AsFastAsPossible;
    if (m_QueuedBytes >= (fast ? FastBacklogTarget : PacedBacklogLimit))
        return;
    std::string blocks;
    // Round-robin: a round that runs out of budget resumes at the first stream it left out.
    const std::size_t count = m_Streams.size();
    for (std::size_t served = 0; served < count && blocks.size() < RoundBudget; ++served)
    {
        m_NextStream %= count;
        SignalStream& stream = *m_Streams[m_NextStream++];
        const std::uint64_t due =
            fast ? stream.SamplesSent() + FastBlocksPerRound * stream.SamplesPerBlock() : stream.Due(now);
        stream.AppendBlocks(due, RoundBudget, blocks);
    }
    Queue(std::move(blocks));
}

void DataSession::StartWrite()
{
    if (m_Writing || m_Queue.empty() || !m_Open || m_Settings.Silent)
        return;
    m_Writing = true;
    boost::asio::async_write(m_Socket, boost::asio::buffer(m_Queue.front()),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                                 self->HandleWrite(error, bytes);
                             });
}

void DataSession::HandleWrite(const boost::system::error_code& error, std::size_t)
{
    m_Writing = false;
    if (error || !m_Open)
    {
        Close();
        return;
    }
    m_QueuedBytes -= m_Queue.front().size();
    m_Queue.pop_front();
    if (m_Config.Pace == Pacing::AsFastAsPossible && !m_Settings.Silent)
        Produce(Clock::now());
    StartWrite();
}

void DataSession::StartRead()
{
    m_Socket.async_read_some(boost::asio::buffer(m_ReadBuffer),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                                 self->HandleRead(error, bytes);
                             });
}

void DataSession::HandleRead(const boost::system::error_code& error, std::size_t)
{
    if (error || !m_Open)
    {
        Close();
        return;
    }
    StartRead();
}

const SignalConfig* DataSession::FindOffered(const std::string& path) const
{
    for (const auto& signal : m_Config.Signals)
        if (signal.Path == path)
            return &signal;
    return nullptr;
}

HeaderForm DataSession::Form() const
{
    return m_Config.ExtendedHeaders ? HeaderForm::Extended : HeaderForm::Auto;
}
}  // namespace devsim
