#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/Error.h"

namespace Stream
{
// Who holds a device's command connection, and the rules for taking it, without the socket:
// - one owner at a time (readiness check, start, stop or packet rate), claimed by host threads
//   and the worker; a claim made while the packet rate holds the connection waits for the rate's
//   end and is then carried out only while its purpose still fits the device's state;
// - a packet rate whose connection failed, or that cannot send, holds nothing any more: a claim
//   that waited for it goes ahead at once, while the rate's host thread waits out its time;
// - the back-off between the repetitions of a start or stop, and the host's call that arms their
//   deadline;
// - the packet rate's request and outcome, and the wait for it.
// One mutex guards it all; connects and closes are asked for under it, so that they keep the order
// of the claims and releases.
class CCommandConnection
{
public:
    enum class EPurpose
    {
        None,
        ReadyCheck,
        Start,
        Stop,
        Rate
    };
    // Opens the command connection to Port; it must return at once.
    using Connector = std::function<void(const std::string& Port)>;
    // Closes the command connection without waiting.
    using Closer = std::function<void()>;

    // How a packet rate's wait ended.
    struct RateEnd
    {
        EError Result;
        // The connection is still the rate's: the caller closes it before EndRate.
        bool Held;
    };

    CCommandConnection(Connector Connect, Closer Close);

    // The one rule of which purpose a connection acts for in a device state; the packet rate's
    // acts in any state.
    static bool Fits(EPurpose Purpose, std::int32_t State);

    // For a reconnect: no owner, no waiting claim, no command port, no host call, the shortest
    // back-off. A packet rate still waiting keeps its call but no longer holds the connection.
    void Reset();
    // The port of the command interface, from the stream's "init".
    void SetPort(const std::string& Port);

    // Takes the connection for Purpose and connects, unless that purpose holds it already; a
    // readiness check (TakeOver false) only takes a free connection. While the packet rate holds
    // it, the claim waits for the rate's end; a readiness check never displaces a waiting start
    // or stop.
    void Claim(EPurpose Purpose, bool TakeOver);
    EPurpose GetOwner() const;
    // Gives the connection up, but for the packet rate's; returns the purpose that held it.
    EPurpose Release();
    // As Release, closing the connection first unless the packet rate holds it: the close is
    // asked for before a claim that follows can connect, so it never hits that claim's connection.
    EPurpose CloseAndRelease();

    // The host's start or stop: the first subscribe or unsubscribe that follows takes it.
    void MarkHostCommand();
    bool TakeHostCommand();

    // The wait before the next repetition, which doubles up to its cap.
    std::chrono::milliseconds NextBackOff();
    // An answer ends the back-off: the next repetition waits the shortest time again.
    void ResetBackOff();
    // Expiry of the back-off: connects again while the start or stop still fits State.
    void Resend(std::int32_t State);

    // Takes the connection for a packet rate, in one step against the other claims; false while
    // another command holds the connection or another packet rate runs.
    bool ClaimForRate(double PacketRate);
    // Connects while the rate holds the connection.
    void ConnectForRate();
    double GetPacketRate() const;
    // The rate's connection failed or cannot carry the request: the rate's hold ends and a claim
    // that waited for it is carried out when it fits State. True when the rate held it.
    bool DropRate(std::int32_t State);
    // The answer; false once the outcome is decided (after the time-out) or the rate holds nothing.
    bool AnswerRate(EError Result);
    // Waits at most Wait for the answer; without one the outcome is CommandDeadlineExceeded.
    RateEnd AwaitRate(std::chrono::milliseconds Wait);
    // The rate's call ends: a connection it still holds is freed and a claim that waited for it is
    // carried out when it fits State.
    void EndRate(std::int32_t State);

private:
    void Connect();
    EPurpose ReleaseLocked();
    void TakeDeferred(std::int32_t State);

    Connector m_Connect;
    Closer m_Close;
    mutable std::mutex m_Mutex;
    std::condition_variable m_RateCondition;
    std::string m_Port;
    EPurpose m_Owner = EPurpose::None;
    // A claim made while the packet rate held the connection.
    EPurpose m_Deferred = EPurpose::None;
    bool m_HostCommand = false;
    std::chrono::milliseconds m_BackOff;
    // A host thread is inside its packet-rate call.
    bool m_RateRunning = false;
    double m_PacketRate = 0.0;
    EError m_RateResult = CommandNoResult;
    // Closes the outcome, so that an answer after the time-out changes nothing.
    bool m_RateDecided = false;
};
}  // namespace Stream
