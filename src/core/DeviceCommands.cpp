#include "core/Device.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/CommandResponse.h"
#include "core/DeviceData.h"
#include "core/Signal.h"
#include "transport/DeviceCommandClient.h"

namespace Stream
{
namespace
{
constexpr std::chrono::milliseconds RateWait{3000};
// JSON-RPC 2.0: the method does not exist.
constexpr int MethodNotFound = -32601;

EError RateOutcome(const CCommandResponse& Answer, double PacketRate)
{
    if (!Answer.HasError)
        return Answer.HasResult ? Ok : CommandNoResult;
    if (Answer.Code != MethodNotFound)
        return CommandError;
    // A device without the method is taken to accept exactly 0.06.
    return PacketRate == 0.06 ? Ok : CommandNotAvailable;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Packet rate

EError CDevice::ChoosePacketRate(double PacketRate)
{
    if (!ClaimForRate(PacketRate))
        return CommandPending;
    ConnectCommandClient();
    const EError Result = AwaitRate();
    GetCommandClient()->Close(true);
    ReleaseRate();
    return Result;
}

bool CDevice::ClaimForRate(double PacketRate)
{
    {
        // One step against the worker's and the other host threads' claims.
        std::lock_guard<std::mutex> Lock(m_PurposeMutex);
        if (m_Purpose != EPurpose::None)
            return false;
        m_Purpose = EPurpose::Rate;
        m_PendingCommand = Rate;
    }
    std::lock_guard<std::mutex> Lock(m_RateMutex);
    m_PacketRate = PacketRate;
    m_RateResult = CommandNoResult;
    m_RateAnswered = false;
    return true;
}

EError CDevice::AwaitRate()
{
    std::unique_lock<std::mutex> Lock(m_RateMutex);
    if (!m_RateCondition.wait_for(Lock, RateWait, [this] { return m_RateAnswered; }))
    {
        m_RateAnswered = true;
        m_RateResult = CommandDeadlineExceeded;
        m_PendingCommand = None;
        GetCommandClient()->Close(false);
    }
    return m_RateResult;
}

void CDevice::ReleaseRate()
{
    std::lock_guard<std::mutex> Lock(m_PurposeMutex);
    const EPurpose Deferred = m_Deferred;
    m_Deferred = EPurpose::None;
    m_Purpose = EPurpose::None;
    // A claim the device's state no longer allows (it failed or was stopped meanwhile) lapses.
    const std::int32_t State = m_State.load();
    const bool Fits = (Deferred == EPurpose::ReadyCheck && State == Idle) ||
                      (Deferred == EPurpose::Start && State == Initialized) ||
                      (Deferred == EPurpose::Stop && (State == Running || State == Providing || State == Synchronized));
    if (!Fits)
        return;
    m_Purpose = Deferred;
    ConnectCommandClient();
}

void CDevice::SendRate()
{
    Json::Value Request(Json::objectValue);
    Request["method"] = m_DataObject->GetStreamId() + ".rate";
    {
        std::lock_guard<std::mutex> Lock(m_RateMutex);
        Request["params"] = m_PacketRate;
    }
    GetCommandClient()->Send(Request);
}

void CDevice::OnRateResponse(const Json::Value& Response)
{
    CCommandResponse Answer;
    if (!Answer.Read(Response))
    {
        QEL_LOG(m_Log, WARN) << "Rate response with members of unexpected JSON types, handled as an error";
        Answer = CCommandResponse();
        Answer.HasError = true;
    }
    else if (Answer.HasError)
        Answer.LogErrorObject(m_Log);
    GetCommandClient()->Close(false);
    {
        std::lock_guard<std::mutex> Lock(m_RateMutex);
        // After the time-out the outcome is decided.
        if (m_RateAnswered)
            return;
        m_RateResult = RateOutcome(Answer, m_PacketRate);
        m_RateAnswered = true;
    }
    m_RateCondition.notify_one();
}

// ---------------------------------------------------------------------------------------
// Subscribe and unsubscribe

void CDevice::SendSubscribe()
{
    SendSignalCommand(Subscribe, ".subscribe", &CSignal::ToSubscribe);
}

void CDevice::SendUnsubscribe()
{
    SendSignalCommand(Unsubscribe, ".unsubscribe", &CSignal::Subscribed);
}

void CDevice::SendSignalCommand(ECommand Command, const char* Suffix, bool CSignal::*Chosen)
{
    m_PendingCommand = Command;
    m_ResponseReceived = false;
    Json::Value Request(Json::objectValue);
    Request["method"] = m_DataObject->GetStreamId() + Suffix;
    Json::Value& Params = Request["params"];
    {
        std::lock_guard<std::mutex> Lock(m_SignalsMutex);
        for (const auto& Entry : m_Signals)
            if (Entry.second.get()->*Chosen)
                Params.append(Entry.second->Reference);
    }
    GetCommandClient()->Send(Request);
}

void CDevice::OnSubscribeResponse(const Json::Value& Response)
{
    HandleResponse(Response, true);
    if (AllSignalDataRegistered())
        OnSignalDataRegistered();
}

void CDevice::OnUnsubscribeResponse(const Json::Value& Response)
{
    HandleResponse(Response, false);
    if (AllSignalDataDeregistered())
        OnSignalDataDeregistered();
}

void CDevice::HandleResponse(const Json::Value& Response, bool Subscribing)
{
    CCommandResponse Answer;
    if (!Answer.Read(Response))
    {
        // Members of types the device cannot read: an error without "data".
        QEL_LOG(m_Log, WARN) << "Command response with members of unexpected JSON types, handled as an error";
        Answer = CCommandResponse();
        Answer.HasError = true;
    }
    else if (Answer.HasError)
        Answer.LogErrorObject(m_Log);
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    if (Answer.HasResult || Answer.HasError)
        MarkSubscribed(Subscribing, Subscribing);
    if (Answer.HasError && Answer.HasData)
        DropRefusedPaths(Answer.Data);
    else if (Answer.HasError && Subscribing)
        MarkSubscribed(true, false);
    m_ResponseReceived = true;
}

void CDevice::MarkSubscribed(bool OnlyChosen, bool Subscribed)
{
    for (auto& Entry : m_Signals)
        if (!OnlyChosen || Entry.second->ToSubscribe)
            Entry.second->Subscribed = Subscribed;
}

void CDevice::DropRefusedPaths(const std::vector<std::string>& Paths)
{
    for (const std::string& Path : Paths)
    {
        CSignal* Signal = FindByPathLocked(Path);
        if (Signal == nullptr)
            continue;
        Signal->ToSubscribe = false;
        Signal->Subscribed = false;
    }
}
}  // namespace Stream
