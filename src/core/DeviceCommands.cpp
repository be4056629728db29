#include "core/Device.h"

#include <string>
#include <vector>

#include "core/DeviceData.h"
#include "core/Signal.h"
#include "transport/DeviceCommandClient.h"

namespace Stream
{
namespace
{
// The members of a command response that the device reads, checked for their JSON types.
struct CommandResponse
{
    bool HasResult = false;
    bool HasError = false;
    bool HasData = false;
    int Code = 0;
    std::string Message;
    std::vector<std::string> Data;
};

bool IsText(const Json::Value& Value)
{
    return Value.isConvertibleTo(Json::stringValue);
}

// False when a member the device reads has a type it cannot read.
bool ReadCommandResponse(const Json::Value& Response, CommandResponse& Out)
{
    if (Response.isNull())
        return true;
    if (!Response.isObject())
        return false;
    Out.HasResult = !Response["result"].isNull();
    const Json::Value& ErrorObject = Response["error"];
    if (ErrorObject.isNull())
        return true;
    if (!ErrorObject.isObject())
        return false;
    Out.HasError = true;
    const Json::Value& Code = ErrorObject["code"];
    const Json::Value& Message = ErrorObject["message"];
    if (!Code.isConvertibleTo(Json::intValue) || !IsText(Message))
        return false;
    Out.Code = Code.asInt();
    Out.Message = Message.asString();
    const Json::Value& Data = ErrorObject["data"];
    if (!Data.isArray())
        return true;
    for (const Json::Value& Element : Data)
    {
        if (!IsText(Element))
            return false;
        Out.Data.push_back(Element.asString());
    }
    Out.HasData = true;
    return true;
}

void LogErrorObject(Logger::SeverityLogger& Log, const CommandResponse& Answer)
{
    QEL_LOG(Log, DEBUG) << "JSON-RPC error object received!";
    QEL_LOG(Log, DEBUG) << "Code: " << Answer.Code;
    QEL_LOG(Log, DEBUG) << "Message: " << Answer.Message;
    for (std::size_t Index = 0; Index < Answer.Data.size(); ++Index)
        QEL_LOG(Log, DEBUG) << "Data[" << Index << "]: " << Answer.Data[Index];
}
}  // namespace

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
    CommandResponse Answer;
    if (!ReadCommandResponse(Response, Answer))
    {
        // Members of types the device cannot read: an error without "data".
        QEL_LOG(m_Log, WARN) << "Command response with members of unexpected JSON types, handled as an error";
        Answer = CommandResponse();
        Answer.HasError = true;
    }
    else if (Answer.HasError)
        LogErrorObject(m_Log, Answer);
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
