#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <json/value.h>

#include "SignalStream.h"
#include "StreamSettings.h"
#include "devsim/DeviceConfig.h"

namespace devsim
{
// One data-stream connection: stream meta information, subscriptions and measurement blocks.
// Used on the I/O thread only.
class DataSession : public std::enable_shared_from_this<DataSession>
{
public:
    DataSession(boost::asio::ip::tcp::socket socket, const DeviceConfig& config, const StreamSettings& settings,
                unsigned short commandPort);

    void Start();
    void Close();
    void Reset();  // close with a reset instead of an end of file
    bool IsOpen() const { return m_Open; }
    bool IsFlushed() const { return !m_Writing && m_Queue.empty(); }

    void Queue(std::string bytes);
    void QueueMeta(std::uint32_t signalNumber, const Json::Value& message);
    void Resume();

    // Paths the device does not offer are returned and not subscribed; `skip` is left out silently.
    std::vector<std::string> Subscribe(const std::vector<std::string>& paths, const std::vector<std::string>& skip);
    // Paths not subscribed are returned.
    std::vector<std::string> Unsubscribe(const std::vector<std::string>& paths);

    std::uint32_t SignalNumber(const std::string& path) const;
    std::vector<std::string> SubscribedPaths() const;
    std::uint64_t SamplesSent(const std::string& path) const;

private:
    using Clock = std::chrono::steady_clock;

    void Shut(bool reset);
    void SendStreamMeta();
    void StartTick();
    void OnTick(const boost::system::error_code& error);
    void SendPeriodicMeta(Clock::time_point now);
    void Produce(Clock::time_point now);
    void StartWrite();
    void HandleWrite(const boost::system::error_code& error, std::size_t bytes);
    void StartRead();
    void HandleRead(const boost::system::error_code& error, std::size_t bytes);
    const SignalConfig* FindOffered(const std::string& path) const;
    HeaderForm Form() const;

    boost::asio::ip::tcp::socket m_Socket;
    boost::asio::steady_timer m_Tick;
    const DeviceConfig& m_Config;
    const StreamSettings& m_Settings;
    unsigned short m_CommandPort;
    bool m_Open = true;
    bool m_Writing = false;
    std::deque<std::string> m_Queue;  // blocks waiting for the socket; the front is being written
    std::size_t m_QueuedBytes = 0;
    std::array<char, 512> m_ReadBuffer;  // what the client sends is read and dropped
    std::vector<std::unique_ptr<SignalStream>> m_Streams;
    std::size_t m_NextStream = 0;  // first stream served by the next round
    std::uint32_t m_NextNumber = 1;
    Clock::time_point m_NextTime;
    Clock::time_point m_NextFill;
    Clock::time_point m_NextAlive;
};
}  // namespace devsim
