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
    // The client this rate connects; a reconnect meanwhile makes a new one, which it leaves alone.
    const auto Client = GetCommandClient();
    if (!m_Connection.ClaimForRate(PacketRate))
        return CommandPending;
    m_PendingCommand = Rate;
    m_Connection.ConnectForRate();
    const CCommandConnection::RateEnd End = m_Connection.AwaitRate(RateWait);
    if (End.Result == CommandDeadlineExceeded)
        EndPendingRate();
    // A connection that failed is no longer the rate's: a start or stop may be using the client.
    if (End.Held)
        Client->Close(true);
    m_Connection.EndRate(m_State.load());
    return End.Result;
}

void CDevice::EndPendingRate()
{
    std::int32_t Expected = Rate;
    m_PendingCommand.compare_exchange_strong(Expected, None);
}

void CDevice::SendRate()
{
    const CDeviceData* DataObject = DataObjectOnWorker();
    if (DataObject == nullptr)
    {
        // Between a reconnect and its Connect there is no stream to name the request after.
        QEL_LOG(m_Log, WARN) << "Packet rate without a device data object, not sent";
        // Closed before a claim that waited for the rate connects.
        GetCommandClient()->Close(false);
        DropRate();
        return;
    }
    Json::Value Request(Json::objectValue);
    Request["method"] = DataObject->GetStreamId() + ".rate";
    Request["params"] = m_Connection.GetPacketRate();
    GetCommandClient()->Send(Request);
}

void CDevice::DropRate()
{
    if (m_Connection.DropRate(m_State.load()))
        EndPendingRate();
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
    // After the time-out the outcome is decided.
    m_Connection.AnswerRate(RateOutcome(Answer, m_Connection.GetPacketRate()));
}

// ---------------------------------------------------------------------------------------
// Subscribe and unsubscribe

void CDevice::SendSubscribe(CDeviceData& DataObject)
{
    SendSignalCommand(DataObject, Subscribe, ".subscribe", &CSignal::ToSubscribe);
}

void CDevice::SendUnsubscribe(CDeviceData& DataObject)
{
    SendSignalCommand(DataObject, Unsubscribe, ".unsubscribe", &CSignal::Subscribed);
}

void CDevice::SendSignalCommand(CDeviceData& DataObject, ECommand Command, const char* Suffix, bool CSignal::*Chosen)
{
    m_PendingCommand = Command;
    m_ResponseReceived = false;
    Json::Value Request(Json::objectValue);
    Request["method"] = DataObject.GetStreamId() + Suffix;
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
