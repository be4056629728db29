#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "devsim/CommandReply.h"
#include "devsim/DeviceConfig.h"
#include "devsim/Framing.h"
#include "devsim/RecordedRequest.h"

namespace devsim
{
class Simulator;

// A simulated data-acquisition device on DeviceConfig::Address: a data-stream server and a JSON-RPC
// over HTTP command server, run by its own I/O thread from construction until destruction. A port
// that is taken throws std::runtime_error naming the address and port.
class Device
{
public:
    using Timeout = std::chrono::milliseconds;
    // Generous: only a wait whose condition never comes runs it out, also on a loaded machine.
    static constexpr Timeout DefaultTimeout{60000};

    explicit Device(DeviceConfig config = DeviceConfig());
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    unsigned short DataPort() const;
    unsigned short CommandPort() const;
    std::string StreamId() const;
    // The "init" meta information the device sends, for tests that send a changed one.
    Json::Value InitMessage() const;

    // Data stream: the blocks below go to every open data connection, after what is queued.
    void SendRaw(const std::string& bytes);
    void SendBlock(std::uint32_t type, std::uint32_t signalNumber, const std::string& data,
                   HeaderForm form = HeaderForm::Auto);
    void SendMeta(std::uint32_t signalNumber, const Json::Value& message);
    void SendMetaText(std::uint32_t signalNumber, const std::string& text, std::uint32_t metaType = JsonMetaType);
    // True once everything queued so far has been written to the sockets.
    bool WaitDataFlushed(Timeout timeout = DefaultTimeout);

    std::size_t OpenDataConnections() const;
    std::size_t AcceptedDataConnections() const;
    bool WaitForDataConnections(std::size_t accepted, Timeout timeout = DefaultTimeout);
    bool WaitForNoDataConnection(Timeout timeout = DefaultTimeout);

    // Faults of the data side.
    void RefuseData(bool refuse);      // close the listening socket (connects are refused) or reopen it
    void DropDataOnAccept(bool drop);  // accept and close at once
    void CloseDataConnections();       // end the open streams (the client reads end of file)
    void ResetDataConnections();       // abort the open streams (the client reads a reset)
    void SetSilent(bool silent);       // send nothing at all, keep the connections
    void SetFillLevel(std::uint32_t level);

    // Subscriptions of the newest open data connection.
    std::uint32_t SignalNumber(const std::string& path) const;  // 0: not subscribed
    std::vector<std::string> Subscribed() const;
    bool WaitForSubscribed(const std::string& path, Timeout timeout = DefaultTimeout) const;
    std::uint64_t SamplesSent(const std::string& path) const;

    // Command side.
    void PushReply(const CommandReply& reply);
    // The answer to every request that finds no pushed reply and whose method ends with
    // `reply.Method`; CommandReply() restores the device's own answers.
    void SetStandingReply(const CommandReply& reply);
    std::vector<RecordedRequest> Requests() const;
    bool WaitForRequests(std::size_t count, Timeout timeout = DefaultTimeout) const;
    std::size_t AcceptedCommandConnections() const;
    bool WaitForCommandConnections(std::size_t accepted, Timeout timeout = DefaultTimeout) const;
    void RefuseCommands(bool refuse);
    void DropCommandsOnAccept(bool drop);

private:
    std::unique_ptr<Simulator> m_Simulator;  // state of the device, used on the I/O thread
    std::thread m_Thread;                    // runs the simulator's I/O service
};
}  // namespace devsim
