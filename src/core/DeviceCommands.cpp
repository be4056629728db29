#include "core/Device.h"

#include <string>
#include <vector>

#include "core/CommandResponse.h"
#include "core/DeviceData.h"
#include "core/Signal.h"
#include "transport/DeviceCommandClient.h"

namespace Stream
{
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
