/*
 * Shares one command connection among several purposes: m_Owner names the holder, and a successful
 * claim connects at once. A claim made while the packet rate holds the connection waits in
 * m_Deferred until DropRate or EndRate frees it. A rate request runs through ClaimForRate,
 * ConnectForRate, AwaitRate and EndRate, while AnswerRate or DropRate reports its outcome. State
 * is guarded by m_Mutex, and both callbacks run with it held, so they must not call back into this
 * object synchronously.
 */
#include "core/CommandConnection.h"

#include <algorithm>
#include <utility>

#include "core/Device.h"

namespace Stream
{
namespace
{
constexpr std::chrono::milliseconds FirstBackOff{20};
constexpr std::chrono::milliseconds LastBackOff{1000};
}  // namespace

CCommandConnection::CCommandConnection(Connector Connect, Closer Close)
    : m_Connect(std::move(Connect)), m_Close(std::move(Close)), m_BackOff(FirstBackOff)
{
}

bool CCommandConnection::Fits(EPurpose Purpose, std::int32_t State)
{
    switch (Purpose)
    {
    case EPurpose::ReadyCheck:
        return State == Idle;
    case EPurpose::Start:
        return State == Initialized;
    case EPurpose::Stop:
        return State == Running || State == Providing || State == Synchronized;
    case EPurpose::Rate:
        // Fits any state, which is why TakeDeferred excludes the rate by itself.
        return true;
    default:
        // None ends here, so an empty m_Deferred connects nothing.
        return false;
    }
}

// Leaves m_RateRunning alone: a rate request still waiting keeps a second one out until its
// EndRate.
void CCommandConnection::Reset()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_Port.clear();
    m_Owner = EPurpose::None;
    m_Deferred = EPurpose::None;
    m_HostCommand = false;
    m_BackOff = FirstBackOff;
}

void CCommandConnection::SetPort(const std::string& Port)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_Port = Port;
}

void CCommandConnection::Connect()
{
    m_Connect(m_Port);
}

void CCommandConnection::Claim(EPurpose Purpose, bool TakeOver)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_Owner == EPurpose::Rate)
    {
        // There is one slot: a takeover replaces the waiting claim, otherwise the first one stays.
        if (TakeOver || m_Deferred == EPurpose::None)
            m_Deferred = Purpose;
        return;
    }
    // A start or stop asked for again while its own connection is under way opens no second one.
    if (m_Owner == Purpose || (m_Owner != EPurpose::None && !TakeOver))
        return;
    m_Owner = Purpose;
    Connect();
}

CCommandConnection::EPurpose CCommandConnection::GetOwner() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_Owner;
}

CCommandConnection::EPurpose CCommandConnection::Release()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return ReleaseLocked();
}

CCommandConnection::EPurpose CCommandConnection::CloseAndRelease()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // The packet rate closes its own connection once it is done.
    if (m_Owner != EPurpose::Rate)
        m_Close();
    return ReleaseLocked();
}

// Needs m_Mutex held. For the rate it returns Rate although the hold goes on.
CCommandConnection::EPurpose CCommandConnection::ReleaseLocked()
{
    const EPurpose Released = m_Owner;
    // The packet rate ends its own hold.
    if (Released != EPurpose::Rate)
        m_Owner = EPurpose::None;
    return Released;
}

void CCommandConnection::MarkHostCommand()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_HostCommand = true;
}

bool CCommandConnection::TakeHostCommand()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return std::exchange(m_HostCommand, false);
}

std::chrono::milliseconds CCommandConnection::NextBackOff()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    const std::chrono::milliseconds Wait = m_BackOff;
    // Successive waits are 20, 40, 80, 160, 320, 640 and then 1000 ms until a reset.
    m_BackOff = std::min(m_BackOff * 2, LastBackOff);
    return Wait;
}

void CCommandConnection::ResetBackOff()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_BackOff = FirstBackOff;
}

void CCommandConnection::Resend(std::int32_t State)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // A start or stop that ended meanwhile (time-out, failure) is not repeated.
    if ((m_Owner == EPurpose::Start || m_Owner == EPurpose::Stop) && Fits(m_Owner, State))
        Connect();
}

bool CCommandConnection::ClaimForRate(double PacketRate)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // m_RateRunning outlasts the ownership: after DropRate it still keeps a new request from
    // overwriting the result the first is waiting for.
    if (m_Owner != EPurpose::None || m_RateRunning)
        return false;
    m_Owner = EPurpose::Rate;
    m_RateRunning = true;
    m_PacketRate = PacketRate;
    m_RateResult = CommandNoResult;
    m_RateDecided = false;
    return true;
}

void CCommandConnection::ConnectForRate()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_Owner == EPurpose::Rate && !m_RateDecided)
        Connect();
}

double CCommandConnection::GetPacketRate() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_PacketRate;
}

bool CCommandConnection::DropRate(std::int32_t State)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // After the wait the rate's host thread closes and frees the connection itself.
    if (m_Owner != EPurpose::Rate || m_RateDecided)
        return false;
    m_Owner = EPurpose::None;
    TakeDeferred(State);
    return true;
}

bool CCommandConnection::AnswerRate(EError Result)
{
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        // The first outcome counts; a later answer or one after the time-out is refused.
        if (m_Owner != EPurpose::Rate || m_RateDecided)
            return false;
        m_RateResult = Result;
        m_RateDecided = true;
    }
    m_RateCondition.notify_one();
    return true;
}

CCommandConnection::RateEnd CCommandConnection::AwaitRate(std::chrono::milliseconds Wait)
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    // The predicate also catches an answer given before the wait began.
    if (!m_RateCondition.wait_for(Lock, Wait, [this] { return m_RateDecided; }))
    {
        // Marks the time-out as the decision, so that AnswerRate and DropRate refuse from here on.
        m_RateDecided = true;
        m_RateResult = CommandDeadlineExceeded;
    }
    return RateEnd{m_RateResult, m_Owner == EPurpose::Rate};
}

void CCommandConnection::EndRate(std::int32_t State)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_RateRunning = false;
    // DropRate may already have handed the connection to a deferred start or stop, whose hold must
    // not be cleared here.
    if (m_Owner != EPurpose::Rate)
        return;
    m_Owner = EPurpose::None;
    TakeDeferred(State);
}

void CCommandConnection::TakeDeferred(std::int32_t State)
{
    // Empties the slot in either case, so a lapsed claim cannot come up again later.
    const EPurpose Deferred = std::exchange(m_Deferred, EPurpose::None);
    // A claim the device's state no longer allows (it failed or was stopped meanwhile) lapses.
    if (Deferred == EPurpose::Rate || !Fits(Deferred, State))
        return;
    m_Owner = Deferred;
    Connect();
}
}  // namespace Stream
