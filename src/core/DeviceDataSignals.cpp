#include "core/DeviceData.h"

#include <iomanip>
#include <memory>
#include <stdexcept>

#include "core/DeviceDataInterface.h"
#include "core/Signal.h"
#include "core/SignalData.h"

namespace Stream
{
// Per-signal meta information and registration.

namespace
{
const Json::Value& RequireObject(const Json::Value& Params, const char* Text)
{
    if (!Params.isObject())
        throw std::runtime_error(Text);
    return Params;
}
}  // namespace

void CDeviceData::ProcessSignalMetaInfo(unsigned int SignalNumber, const Json::Value& Message)
{
    const std::string Method = Message.get("method", "").asString();
    if (!Method.empty())
    {
        const Json::Value& Params = Message["params"];
        if (!Params.isNull())
            DispatchSignalMethod(SignalNumber, Method, Params);
    }
    RegisterSignalData(SignalNumber);
    if (Method == "unsubscribe")
        ProcessUnsubscribe(SignalNumber);
}

void CDeviceData::DispatchSignalMethod(unsigned int SignalNumber, const std::string& Method, const Json::Value& Params)
{
    if (Method == "subscribe")
        return ProcessSubscribe(SignalNumber, Params);
    if (Method == "signalRate")
        return ProcessSignalRate(SignalNumber, Params);
    if (Method == "time")
    {
        RequireObject(Params, "Time params is not an object");
        if (const auto SignalData = FindSignalData(SignalNumber))
            SignalData->ProcessTimeMetaInfo(Params);
    }
    else if (Method == "data")
    {
        RequireObject(Params, "Data params is not an object");
        if (const auto SignalData = FindSignalData(SignalNumber))
            SignalData->ProcessDataMetaInfo(Params);
    }
    else if (Method == "unit")
    {
        RequireObject(Params, "Unit params is not an object");
        if (const auto SignalData = FindSignalData(SignalNumber))
            SignalData->ProcessUnitMetaInfo(Params);
    }
}

void CDeviceData::ProcessSubscribe(unsigned int SignalNumber, const Json::Value& Params)
{
    if (!Params.isArray())
        throw std::runtime_error("Subscribe params is not an array");
    const std::string Path = Params[0u].asString();
    if (Path.empty() || m_SignalDataTable.count(SignalNumber) != 0)
        return;
    auto SignalData = std::make_shared<CSignalData>(Path, this);
    if (const CSignal* Signal = m_Device->FindSignalByPath(Path))
        PresetSignalData(*SignalData, *Signal);
    m_SignalDataTable.emplace(SignalNumber, std::move(SignalData));
}

void CDeviceData::PresetSignalData(CSignalData& SignalData, const CSignal& Signal) const
{
    SignalData.NtpTimestampUsage = Signal.NtpTimestampUsage;
    SignalData.AllowResync = Signal.AllowResync;
    SignalData.QelTime = Signal.QelTime;
    SignalData.Samples = Signal.SampleRateMultiplicator;
    SignalData.Adjustment = m_Adjustment;
    const std::uint64_t RateKey = Signal.GetSampleTick();
    if (RateKey == 0)
    {
        SignalData.GroupsInUse = false;
        SignalData.SampleTick = NtpTime{kNoRate, UINT32_MAX};
        SignalData.StartTime = NtpTime{kNoRate, UINT32_MAX};
        SignalData.RateSet = false;
        return;
    }
    SignalData.GroupsInUse = m_GroupsInUse.load();
    SignalData.SampleTick = NtpTime{RateKey, 0};
    SignalData.RateSet = true;
    SignalData.Remainder =
        NtpTime{CSignal::RateKeyRemainder(Signal.SampleRateFreq, Signal.SampleRateMultiplicator, Signal.QelTime), 0};
    SignalData.StartTime = GetDeviceTime();
}

void CDeviceData::RegisterSignalData(unsigned int SignalNumber)
{
    if (m_Running.load())
        return;
    const std::shared_ptr<CSignalData> SignalData = FindSignalData(SignalNumber);
    if (!SignalData || SignalData->GetValueType() == EValueType::None || SignalData->SampleTick.IsZero() ||
        SignalData->StartTime.IsZero())
        return;
    if (SignalData->SampleTick.Fixed != kNoRate)
        RegisterTimestamps(SignalNumber, SignalData);

    CSignal* const Signal = m_Device->FindSignalByPath(SignalData->GetPath());
    if (Signal != nullptr && !Signal->SignalData.IsSet())
    {
        if (Signal->RingBuffersType == ValuesAndTimestamps)
            SignalData->CreateTimestampsRingBuffer(Signal->RingBuffersMinDuration);
        SignalData->CreateValuesRingBuffer(Signal->RingBuffersMinDuration);
        Signal->SignalData.Set(SignalData);
        QEL_LOG(m_Log, INFO) << SignalNumber << ": -> signal data registered -> SigId: " << Signal->Id;
        if (SignalData->SampleTick.Fixed != kNoRate)
            AddGroupReference(SignalData->SampleTick.Fixed);
    }
    if (m_Device->AllSignalDataRegistered())
        m_Device->OnSignalDataRegistered();
}

// Gives the group's time channel its timestamps, adding an internal one where the host has none.
void CDeviceData::RegisterTimestamps(unsigned int SignalNumber, const std::shared_ptr<CSignalData>& SignalData)
{
    CSignal* Timestamps = m_Device->FindTimestampSignal(GetSignalDataRateKey(*SignalData));
    if (Timestamps == nullptr)
        Timestamps = AddInternalTimestampsSignal(SignalNumber, *SignalData);
    if (Timestamps == nullptr || Timestamps->SignalData.IsSet())
        return;
    SignalData->CreateTimestampsRingBuffer(Timestamps->RingBuffersMinDuration);
    Timestamps->SignalData.Set(SignalData);
    QEL_LOG(m_Log, INFO) << SignalNumber << ": -> signal data timestamps registered -> SigId: " << Timestamps->Id;
}

CSignal* CDeviceData::AddInternalTimestampsSignal(unsigned int SignalNumber, const CSignalData& SignalData)
{
    const CSignal* const Member = m_Device->FindSignalByPath(SignalData.GetPath());
    if (Member == nullptr)
        return nullptr;
    auto Internal = std::make_unique<CSignal>();
    Internal->Id = --m_InternalSignalId;
    Internal->RingBuffersType = Timestamps;
    if (Member->GetSampleTick() != 0)
    {
        Internal->SampleRateFreq = Member->SampleRateFreq;
        Internal->SampleRateMultiplicator = Member->SampleRateMultiplicator;
    }
    else
    {
        Internal->SampleRateFreq = SignalData.GetSampleRate();
        Internal->SampleRateMultiplicator = SignalData.Samples;
    }
    Internal->RingBuffersMinDuration = Member->RingBuffersMinDuration.load();
    Internal->QelTime = SignalData.QelTime;
    Internal->NtpTimestampUsage = SignalData.NtpTimestampUsage;
    const EError Result = m_Device->AddSignal(Internal.get());
    if (Result != Ok)
    {
        QEL_LOG(m_Log, ERROR) << SignalNumber << ": -> error adding internal timestamps signal -> Error: " << Result;
        return nullptr;
    }
    CSignal* const Added = Internal.release();
    QEL_LOG(m_Log, INFO) << SignalNumber << ": -> internal timestamps signal generated -> Freq: " << std::fixed
                         << std::setprecision(6) << Added->SampleRateFreq;
    return Added;
}

void CDeviceData::ProcessSignalRate(unsigned int SignalNumber, const Json::Value& Params)
{
    RequireObject(Params, "Rate params is not an object");
    const std::shared_ptr<CSignalData> SignalData = FindSignalData(SignalNumber);
    if (!SignalData)
        return;
    const NtpTime Previous = SignalData->SampleTick;
    SignalData->ProcessSignalRateMetaInfo(Params);
    FollowRateChange(SignalData, Previous);

    CSignal* const Timestamps = m_Device->FindTimestampSignal(GetSignalDataRateKey(*SignalData));
    if (Timestamps == nullptr)
        return;
    const std::shared_ptr<CSignalData> Old = Timestamps->SignalData.Get();
    if (!Old || !Old->GroupsInUse || Old->RateFromStream)
        return;
    // The group's timestamps move to the member with a rate of its own.
    Old->DeleteTimestampsRingBuffer();
    Timestamps->SignalData.Reset();
    SignalData->CreateTimestampsRingBuffer(Timestamps->RingBuffersMinDuration);
    Timestamps->SignalData.Set(SignalData);
    QEL_LOG(m_Log, INFO) << SignalNumber << ": -> signal data timestamps deregistered and newly registered -> SigId: "
                         << Timestamps->Id;
}

// A registered signal whose rate key changes takes its group reference along, so that its
// blocks find their group; a signal that had no rate waits for its group's data again.
void CDeviceData::FollowRateChange(const std::shared_ptr<CSignalData>& SignalData, const NtpTime& Previous)
{
    const std::uint64_t RateKey = SignalData->SampleTick.Fixed;
    if (RateKey == Previous.Fixed)
        return;
    const CSignal* const Signal = m_Device->FindSignalByPath(SignalData->GetPath());
    if (Signal == nullptr || Signal->SignalData.Get() != SignalData)
        return;
    if (Previous.Fixed == kNoRate)
        SignalData->HasData.store(false);
    else
        ReleaseGroupReference(Previous.Fixed);
    AddGroupReference(RateKey);
}

void CDeviceData::ProcessUnsubscribe(unsigned int SignalNumber)
{
    const auto Entry = m_SignalDataTable.find(SignalNumber);
    if (Entry == m_SignalDataTable.end())
        return;
    const std::shared_ptr<CSignalData> SignalData = Entry->second;
    CSignal* const Signal = m_Device->FindSignalByPath(SignalData->GetPath());
    // Only the signal data that registered with the host's signal holds a group reference.
    const bool Registered = Signal != nullptr && Signal->SignalData.Get() == SignalData;
    if (Registered)
    {
        ReleaseGroupReference(SignalData->SampleTick.Fixed);
        Signal->SignalData.Reset();
        QEL_LOG(m_Log, INFO) << SignalNumber << ": -> signal data deregistered -> SigId: " << Signal->Id;
    }
    DeregisterTimestamps(SignalNumber, SignalData, Registered);
    if (m_Device->AllSignalDataDeregistered())
        m_Device->OnSignalDataDeregistered();
    m_SignalDataTable.erase(Entry);
}

// A member ends its group's time channel, whichever signal data feeds it; a signal number that
// never registered ends only a channel that it feeds itself.
void CDeviceData::DeregisterTimestamps(unsigned int SignalNumber, const std::shared_ptr<CSignalData>& SignalData,
                                       bool Registered)
{
    CSignal* const Timestamps = m_Device->FindTimestampSignal(GetSignalDataRateKey(*SignalData));
    if (Timestamps == nullptr || !Timestamps->SignalData.IsSet())
        return;
    if (!Registered && Timestamps->SignalData.Get() != SignalData)
        return;
    Timestamps->SignalData.Reset();
    QEL_LOG(m_Log, INFO) << SignalNumber << ": -> signal data timestamps deregistered -> SigId: " << Timestamps->Id;
    if (Timestamps->Id >= 0)
        return;
    const EError Result = m_Device->RemoveSignal(Timestamps);
    if (Result != Ok)
        QEL_LOG(m_Log, ERROR) << SignalNumber << ": -> error removing internal timestamps signal -> Error: " << Result;
    else
        QEL_LOG(m_Log, INFO) << SignalNumber << ": -> internal timestamps signal removed";
}

// The key under which the group's time channel is found: the host signal's group rate where it
// has one, so that rates that are not whole hertz find the same channel every time; else the
// measured rate, as an internal timestamps signal made from it computes it.
std::uint64_t CDeviceData::GetSignalDataRateKey(const CSignalData& SignalData)
{
    const CSignal* const Signal = m_Device->FindSignalByPath(SignalData.GetPath());
    if (Signal != nullptr && Signal->GetSampleTick() != 0)
        return Signal->GetSampleTick();
    const double Rate = SignalData.GetSampleRate();
    return Rate > 0.0 ? CSignal::RateKey(Rate, SignalData.Samples, SignalData.QelTime) : 0;
}

std::shared_ptr<CSignalData> CDeviceData::FindSignalData(unsigned int SignalNumber) const
{
    const auto Entry = m_SignalDataTable.find(SignalNumber);
    return Entry == m_SignalDataTable.end() ? nullptr : Entry->second;
}

void CDeviceData::AddGroupReference(std::uint64_t RateKey)
{
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    ++m_Groups[RateKey].ReferenceCount;
}

void CDeviceData::ReleaseGroupReference(std::uint64_t RateKey)
{
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    const auto Group = m_Groups.find(RateKey);
    if (Group == m_Groups.end())
        return;
    if (Group->second.ReferenceCount-- == 1)
        m_Groups.erase(Group);
}
}  // namespace Stream
