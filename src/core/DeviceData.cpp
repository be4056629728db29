#include "core/DeviceData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <stdexcept>

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <json/reader.h>

#include "base/ByteOrder.h"
#include "core/DeviceDataInterface.h"
#include "core/DeviceInterface.h"
#include "core/Signal.h"
#include "core/SignalData.h"
#include "core/TimeObject.h"
#include "transport/ConnectionObject.h"
#include "transport/DeviceDataClient.h"
#include "transport/DeviceDataSynchronizer.h"

namespace Stream
{
namespace
{
constexpr unsigned int kMetaTypeSize = 4;
constexpr std::uint32_t kJsonMetaType = 1;
constexpr int kReceiveBufferSize = 65536;
constexpr long kSynchronizerIntervalUs = 20000;
// Just under 0.1 s in units of 2^-32 s: how far the estimate stays behind the device time.
constexpr std::uint64_t kEstimateLead = 429496700;
constexpr std::uint64_t kNoRate = UINT64_MAX;

// Milliseconds in units of 2^-32 s.
std::uint64_t MillisecondsToFixed(std::int64_t Nanoseconds)
{
    const std::int64_t Milliseconds = Nanoseconds / 1000000;
    return (static_cast<std::uint64_t>(Milliseconds) << 29) / 125;
}
}  // namespace

CDeviceData::CDeviceData(const std::string& Host, const CCommunicationServices& Services, CDeviceDataInterface* Device,
                         std::shared_ptr<CAsyncIo> AsyncIo, const NtpTime& Adjustment)
    : m_IPAddr(Host), m_Services(Services), m_Adjustment(Adjustment), m_Device(Device), m_AsyncIo(std::move(AsyncIo)),
      m_DataClient(std::make_shared<CDeviceDataClient>(m_AsyncIo, this)),
      m_Synchronizer(std::make_shared<CDeviceDataSynchronizer>(m_AsyncIo, this)),
      m_AliveTimer(m_AsyncIo->GetIoService()), m_AliveTimerState(std::make_shared<AliveTimerState>())
{
    Logger::AddInstance(m_Log, m_IPAddr);
}

CDeviceData::~CDeviceData()
{
    m_Stopping.store(true);
    {
        std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
        m_AvailablePaths.clear();
    }
    // A stopped service runs no handler any more: waiting for one would never end.
    const bool Wait = !m_AsyncIo->IsStopped();
    m_Synchronizer->Stop(false);
    if (Wait)
        m_Synchronizer->Stop(true);
    m_DataClient->Close(false);
    if (Wait)
        m_DataClient->Close(true);
    // Only now can no "init" be using the description any more.
    m_ConnectionObject.reset();
    StopAliveTimer();
    DeleteSignalData();
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    m_Groups.clear();
}

void CDeviceData::Start()
{
    // The watchdog wait is pending before the stream can deliver anything.
    ParkAliveTimer();
    m_DataClient->SetReceiveBufferSize(kReceiveBufferSize);
    m_DataClient->Connect(m_IPAddr, m_Services.GetPort("daqStream"));
    m_Synchronizer->Start(m_IPAddr, boost::posix_time::microseconds(kSynchronizerIntervalUs));
}

int CDeviceData::GetId()
{
    return m_Device->GetId();
}

void CDeviceData::ProcessMetaInfo(unsigned int SignalNumber, const char* Data, unsigned int Size)
{
    QEL_LOG_SCOPE();
    if (m_Stopping.load())
        return;
    try
    {
        DispatchMetaInfo(SignalNumber, Data, Size);
    }
    catch (const std::exception& Error)
    {
        LogException("Stream::CDeviceData::ProcessMetaInfo", &Error);
        ReportError(DataWorkerException);
    }
    catch (...)
    {
        LogException("Stream::CDeviceData::ProcessMetaInfo", nullptr);
        ReportError(DataWorkerException);
    }
}

void CDeviceData::DispatchMetaInfo(unsigned int SignalNumber, const char* Data, unsigned int Size)
{
    if (Size < kMetaTypeSize)
    {
        QEL_LOG(m_Log, WARN) << SignalNumber << ": meta info block too short for its type: " << Size << " bytes";
        return;
    }
    const std::uint32_t MetaType = ReadBigEndian32(Data);
    if (MetaType != kJsonMetaType)
    {
        QEL_LOG(m_Log, TRACE) << SignalNumber << ": unknown type of meta info: " << MetaType;
        return;
    }
    const char* Text = Data + kMetaTypeSize;
    const char* TextEnd = Data + Size;
    Json::Value Message;
    Json::Reader Reader;
    if (!Reader.parse(Text, TextEnd, Message))
    {
        QEL_LOG(m_Log, WARN) << SignalNumber << ": " << std::string(Text, TextEnd)
                             << " -> failed to parse: " << Reader.getFormattedErrorMessages();
        return;
    }
    QEL_LOG(m_Log, DEBUG) << SignalNumber << ": " << std::string(Text, TextEnd) << " -> successfully parsed";
    if (SignalNumber == 0)
        ProcessStreamMetaInfo(Message);
    else
        ProcessSignalMetaInfo(SignalNumber, Message);
}

void CDeviceData::ProcessStreamMetaInfo(const Json::Value& Message)
{
    const std::string Method = Message.get("method", "").asString();
    if (Method.empty())
        return;
    const Json::Value& Params = Message["params"];
    if (Params.isNull())
    {
        if (Method == "alive")
            OnAlive();
        return;
    }
    if (Method == "apiVersion")
        ProcessApiVersion(Params);
    else if (Method == "init")
        ProcessInit(Params);
    else if (Method == "available")
        ProcessAvailable(Params);
    else if (Method == "unavailable")
        ProcessUnavailable(Params);
    else if (Method == "time")
        ProcessTime(Params);
    else if (Method == "fill")
        ProcessFill(Params);
}

void CDeviceData::ProcessApiVersion(const Json::Value& Params)
{
    {
        std::lock_guard<std::mutex> Lock(m_DeviceTimeMutex);
        m_DeviceTimeReference = SteadyNow();
    }
    if (!Params.isArray())
        throw std::runtime_error("Version params is not an array");
    std::string Version = Params[0u].asString();
    if (Version.empty())
        throw std::runtime_error("Missing version value");
    m_ApiVersion = std::move(Version);
}

void CDeviceData::ProcessInit(const Json::Value& Params)
{
    if (!Params.isObject())
        throw std::runtime_error("Init params is not an object");
    std::string StreamId = Params.get("streamId", "").asString();
    if (StreamId.empty())
        throw std::runtime_error("Missing init stream id value");
    m_StreamId = std::move(StreamId);
    const Json::Value& Supported = Params["supported"];
    if (Supported.isNull())
        throw std::runtime_error("Missing init supported features object");
    ReadSupportedFeatures(Supported);
    const Json::Value& Interfaces = Params["commandInterfaces"];
    if (Interfaces.isNull())
        throw std::runtime_error("Missing init command interfaces object");
    m_ConnectionObject = CConnectionObject::Create(Interfaces, m_Services);
    m_Device->OnStreamInit();
}

void CDeviceData::ReadSupportedFeatures(const Json::Value& Supported)
{
    m_ConnectSupported = Supported.get("connect", false).asBool() || m_ConnectSupported;
    m_DisconnectSupported = Supported.get("disconnect", false).asBool() || m_DisconnectSupported;
    m_TimeSupported = Supported.get("time", false).asBool() || m_TimeSupported;
    m_FillSupported = Supported.get("fill", false).asBool() || m_FillSupported;
    if (!Supported.isMember("alive"))
        return;
    // Eight alive intervals plus one second, whole seconds; anything that is no positive int is ignored.
    const double Period = Supported["alive"].asDouble() * 8.0 + 1.0;
    if (!(Period >= 1.0 && Period < 2147483648.0))
        return;
    m_AliveSupported = true;
    m_AlivePeriod = std::chrono::seconds(static_cast<std::int32_t>(Period));
    ArmAliveTimer(m_AlivePeriod);
}

void CDeviceData::ProcessAvailable(const Json::Value& Params)
{
    if (!Params.isArray())
        throw std::runtime_error("Available params is not an array");
    std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
    for (const Json::Value& Element : Params)
    {
        std::string Path = Element.asString();
        if (!Path.empty())
            m_AvailablePaths.push_back(std::move(Path));
    }
}

void CDeviceData::ProcessUnavailable(const Json::Value& Params)
{
    if (!Params.isArray())
        throw std::runtime_error("Unavailable params is not an array");
    std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
    for (const Json::Value& Element : Params)
    {
        const std::string Path = Element.asString();
        if (!Path.empty())
            m_AvailablePaths.erase(std::remove(m_AvailablePaths.begin(), m_AvailablePaths.end(), Path),
                                   m_AvailablePaths.end());
    }
}

void CDeviceData::ProcessTime(const Json::Value& Params)
{
    if (!Params.isObject())
        throw std::runtime_error("Time params is not an object");
    const Json::Value& Stamp = Params["stamp"];
    if (Stamp.isNull())
        throw std::runtime_error("Missing time stamp object");
    const NtpTime Time = CTimeObject::Create(Stamp)->GetTime();
    std::lock_guard<std::mutex> Lock(m_DeviceTimeMutex);
    m_DeviceTime = Time + m_Adjustment;
}

void CDeviceData::ProcessFill(const Json::Value& Params)
{
    if (!Params.isArray())
        throw std::runtime_error("Fill params is not an array");
    const std::uint32_t Level = Params[0u].asUInt();
    m_CurrFillLevel.store(Level);
    if (Level > m_MaxFillLevel.load())
        m_MaxFillLevel.store(Level);
}

// Per-signal meta information and registration.

namespace
{
const Json::Value& RequireObject(const Json::Value& Params, const char* Text)
{
    if (!Params.isObject())
        throw std::runtime_error(Text);
    return Params;
}

// The part of M sample intervals that M whole keys leave over, in the key's units.
std::uint64_t GetRateRemainder(const CSignal& Signal, std::uint64_t RateKey)
{
    const std::uint64_t Multiplicator = Signal.SampleRateMultiplicator;
    const double Rest = CSignal::RateKeyNumerator(Multiplicator, Signal.QelTime) / Signal.SampleRateFreq -
                        static_cast<double>(Multiplicator * RateKey);
    // Rounding may leave the difference a hair below zero.
    return Rest > 0.0 && Rest < 18446744073709551616.0 ? static_cast<std::uint64_t>(Rest) : 0;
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
    SignalData.Remainder = NtpTime{GetRateRemainder(Signal, RateKey), 0};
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
    Internal->RingBuffersMinDuration = Member->RingBuffersMinDuration;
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
    if (Signal != nullptr && Signal->SignalData.Get() == SignalData)
    {
        ReleaseGroupReference(SignalData->SampleTick.Fixed);
        Signal->SignalData.Reset();
        QEL_LOG(m_Log, INFO) << SignalNumber << ": -> signal data deregistered -> SigId: " << Signal->Id;
    }
    DeregisterTimestamps(SignalNumber, *SignalData);
    if (m_Device->AllSignalDataDeregistered())
        m_Device->OnSignalDataDeregistered();
    m_SignalDataTable.erase(Entry);
}

void CDeviceData::DeregisterTimestamps(unsigned int SignalNumber, const CSignalData& SignalData)
{
    CSignal* const Timestamps = m_Device->FindTimestampSignal(GetSignalDataRateKey(SignalData));
    if (Timestamps == nullptr || !Timestamps->SignalData.IsSet())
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

// Data blocks and sample-rate groups.

void CDeviceData::ProcessMeasurementData(unsigned int SignalNumber, const char* Data, unsigned int Size)
{
    if (m_Stopping.load())
        return;
    const auto Entry = m_SignalDataTable.find(SignalNumber);
    if (Entry == m_SignalDataTable.end())
        return;
    CSignalData& SignalData = *Entry->second;
    try
    {
        if (AdmitMeasurementData(SignalNumber, SignalData))
            SignalData.ProcessMeasurements(Data, Size);
    }
    catch (const std::exception& Error)
    {
        LogException("Stream::CDeviceData::ProcessMeasurementData", &Error);
        ReportError(DataWorkerException);
    }
    catch (...)
    {
        LogException("Stream::CDeviceData::ProcessMeasurementData", nullptr);
        ReportError(DataWorkerException);
    }
}

bool CDeviceData::AdmitMeasurementData(std::uint32_t SignalNumber, CSignalData& SignalData)
{
    const std::uint64_t RateKey = SignalData.SampleTick.Fixed;
    if (RateKey == kNoRate)
    {
        if (!SignalData.HasData.load())
            SignalData.HasData.store(true);
        if (m_Running.load() && !m_UngroupedProviding)
            CheckUngroupedProviding();
        return true;
    }
    const auto Group = m_Groups.find(RateKey);
    if (Group == m_Groups.end())
        return false;
    if (!SignalData.HasData.load() && m_Running.load() &&
        CheckGroupHasData(Group->second, SignalNumber, SignalData, true))
        SignalData.HasData.store(true);
    return true;
}

// A measurement without any sample-rate group provides data once every signal without a rate has data.
void CDeviceData::CheckUngroupedProviding()
{
    if (!m_Groups.empty())
        return;
    for (const auto& Entry : m_SignalDataTable)
    {
        const CSignalData& SignalData = *Entry.second;
        if (SignalData.SampleTick.Fixed == kNoRate && !SignalData.HasData.load())
            return;
    }
    m_UngroupedProviding = true;
    m_Device->OnGroupsProvidingData();
}

bool CDeviceData::CheckGroupHasData(SampleRateGroup& Group, std::uint32_t SignalNumber, CSignalData& SignalData,
                                    bool Synchronize)
{
    if (Group.HasData)
        return true;
    const std::uint64_t RateKey = SignalData.SampleTick.Fixed;
    if (static_cast<std::uint32_t>(Group.ReferenceCount) <= 1)
    {
        if (SignalData.Count == 0 || SignalData.LastTimestamp.Fixed == 0)
            return false;
    }
    else if (!AllMembersHaveData(RateKey))
        return false;
    {
        std::lock_guard<std::mutex> Lock(m_GroupsMutex);
        Group.HasData = true;
    }
    if (Synchronize)
        SynchronizeMeasurementData();
    const NtpTime First = GetLatestMemberTimestamp(RateKey) + SignalData.SampleTick;
    {
        std::lock_guard<std::mutex> Lock(m_GroupsMutex);
        Group.FirstTimestamp = First;
    }
    SetMembersFirstTimestamp(RateKey, First);
    QEL_LOG(m_Log, INFO) << std::fixed << std::setprecision(6) << SignalData.GetSampleRate() << "Hz ("
                         << SignalData.Samples << ":" << SignalData.SampleTick.Fixed << "."
                         << SignalData.SampleTick.SubFraction << ":" << SignalData.Remainder.Fixed
                         << "): Group has data -> Id: " << SignalNumber << " FirstTimestamp: " << First.ToSeconds()
                         << "s (" << First.Fixed << "." << First.SubFraction << ")";
    if (AllGroupsHaveFirstTimestamp())
        m_Device->OnGroupsProvidingData();
    return true;
}

bool CDeviceData::AllMembersHaveData(std::uint64_t RateKey) const
{
    for (const auto& Entry : m_SignalDataTable)
    {
        const CSignalData& Member = *Entry.second;
        if (Member.SampleTick.Fixed == RateKey && (Member.Count == 0 || Member.LastTimestamp.Fixed == 0))
            return false;
    }
    return true;
}

NtpTime CDeviceData::GetLatestMemberTimestamp(std::uint64_t RateKey) const
{
    NtpTime Latest;
    for (const auto& Entry : m_SignalDataTable)
    {
        const CSignalData& Member = *Entry.second;
        if (Member.SampleTick.Fixed == RateKey && Member.LastTimestamp > Latest)
            Latest = Member.LastTimestamp;
    }
    return Latest;
}

void CDeviceData::SetMembersFirstTimestamp(std::uint64_t RateKey, const NtpTime& First)
{
    for (auto& Entry : m_SignalDataTable)
    {
        if (Entry.second->SampleTick.Fixed == RateKey)
            Entry.second->FirstTimestamp = First;
    }
}

bool CDeviceData::AllGroupsHaveFirstTimestamp() const
{
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    return std::all_of(m_Groups.begin(), m_Groups.end(),
                       [](const auto& Entry) { return Entry.second.FirstTimestamp.Fixed != 0; });
}

void CDeviceData::SynchronizeMeasurementData()
{
    QEL_LOG_SCOPE();
    if (!m_GroupsInUse.load() || m_Stopping.load())
        return;
    try
    {
        SynchronizeGroups();
    }
    catch (const std::exception& Error)
    {
        LogException("Stream::CDeviceData::SynchronizeMeasurementData", &Error);
        ReportError(DataWorkerException);
    }
    catch (...)
    {
        LogException("Stream::CDeviceData::SynchronizeMeasurementData", nullptr);
        ReportError(DataWorkerException);
    }
}

void CDeviceData::SynchronizeGroups()
{
    NtpTime Estimate = CollectGroupTimestamps(EstimateDeviceTime());
    CDeviceInterface* Session = m_Device->GetSession();
    if (Session != nullptr)
    {
        const NtpTime Common = Session->GetCommonTime();
        if (Common.Fixed != 0)
            Estimate = Common;
    }
    // An estimate that would wrap stays zero, which generates nothing.
    if (Estimate.Fixed < kEstimateLead)
        Estimate = NtpTime{};
    else if (!(Estimate.Fixed == kEstimateLead && Estimate.SubFraction == 0))
        Estimate.Fixed -= kEstimateLead;
    AlignGroupMembers(Estimate);
}

NtpTime CDeviceData::EstimateDeviceTime() const
{
    std::lock_guard<std::mutex> Lock(m_DeviceTimeMutex);
    NtpTime Estimate = m_DeviceTime;
    if (m_DeviceTimeReference != 0)
        Estimate.Fixed += MillisecondsToFixed(SteadyNow() - m_DeviceTimeReference);
    return Estimate;
}

NtpTime CDeviceData::CollectGroupTimestamps(NtpTime Estimate)
{
    const NtpTime DeviceTime = GetDeviceTime();
    for (const auto& Entry : m_SignalDataTable)
    {
        const CSignalData& Member = *Entry.second;
        const auto Group = m_Groups.find(Member.SampleTick.Fixed);
        if (Group == m_Groups.end())
            continue;
        if (!Member.RateFromStream)
        {
            if (Member.LastTimestamp > Estimate)
                Estimate = Member.LastTimestamp;
            continue;
        }
        std::lock_guard<std::mutex> Lock(m_GroupsMutex);
        SampleRateGroup& Record = Group->second;
        if (Member.LastTimestamp > Record.LatestTimestamp)
            Record.LatestTimestamp = Member.LastTimestamp;
        if (Record.ReferenceStart.Fixed == 0 && Member.StartTime != DeviceTime)
            Record.ReferenceStart = Member.StartTime;
    }
    return Estimate;
}

void CDeviceData::AlignGroupMembers(const NtpTime& Estimate)
{
    for (auto& Entry : m_SignalDataTable)
    {
        CSignalData& Member = *Entry.second;
        const auto Group = m_Groups.find(Member.SampleTick.Fixed);
        if (Group == m_Groups.end())
            continue;
        SampleRateGroup& Record = Group->second;
        const NtpTime Until = Record.LatestTimestamp.Fixed != 0 ? Record.LatestTimestamp : Estimate;
        const bool Asynchronous = Member.GroupsInUse && !Member.RateFromStream;
        // Asynchronous members take the start of the group's synchronous member and continue from now.
        if (Asynchronous && Record.ReferenceStart.Fixed != 0 && Member.StartTime != Record.ReferenceStart)
        {
            Member.StartTime = Record.ReferenceStart;
            Member.LastTimestamp = Until;
        }
        if (!Member.HasData.load() && m_Running.load() && CheckGroupHasData(Record, Entry.first, Member, false))
            Member.HasData.store(true);
        if (Asynchronous && Member.StartTime.Fixed != 0)
            GenerateAsynchronous(Member, Until);
    }
}

void CDeviceData::GenerateAsynchronous(CSignalData& SignalData, const NtpTime& Until)
{
    if (SignalData.LastTimestamp.Fixed == 0)
        SignalData.LastTimestamp = SignalData.StartTime;
    SignalData.InitCurrentValue();
    if (!(Until > SignalData.LastTimestamp))
        return;
    const auto Ticks = static_cast<std::uint32_t>(CountTicks(Until, SignalData.LastTimestamp, SignalData.SampleTick));
    if (Ticks != 0)
        SignalData.GenerateMissingMeasurements(Ticks);
}

// Alive watchdog.

void CDeviceData::OnAlive()
{
    if (!m_AliveSupported || m_Stopping.load())
        return;
    m_AliveCounter.fetch_add(1);
    ArmAliveTimer(m_AlivePeriod);
}

void CDeviceData::ArmAliveTimer(std::chrono::seconds Period)
{
    m_AliveTimer.expires_after(Period);
    StartAliveWait();
}

void CDeviceData::ParkAliveTimer()
{
    m_AliveTimer.expires_at(SteadyTimer::time_point::max());
    StartAliveWait();
}

void CDeviceData::StartAliveWait()
{
    m_AliveTimer.async_wait([this, State = m_AliveTimerState](const boost::system::error_code& Error) {
        std::lock_guard<std::mutex> Lock(State->Mutex);
        if (!State->Done)
            CheckDeadline(Error);
    });
}

void CDeviceData::CheckDeadline(const boost::system::error_code& Error)
{
    QEL_LOG_SCOPE();
    if (Error == boost::asio::error::operation_aborted || m_Stopping.load())
        return;
    // A completion queued before the expiry moved waits again for the new one.
    if (SteadyTimer::clock_type::now() < m_AliveTimer.expiry())
    {
        StartAliveWait();
        return;
    }
    QEL_LOG(m_Log, ERROR) << "Stream::CDeviceData::CheckDeadline: Stream alive expired";
    ReportError(StreamAliveExpired);
}

// Waits for a watchdog handler in progress; every later one returns without touching this object.
void CDeviceData::StopAliveTimer()
{
    {
        std::lock_guard<std::mutex> Lock(m_AliveTimerState->Mutex);
        m_AliveTimerState->Done = true;
    }
    m_AliveTimer.cancel();
}

void CDeviceData::ReportError(EError Code)
{
    ParkAliveTimer();
    m_Synchronizer->Stop(false);
    m_DataClient->Close(false);
    // The device hears of the first failure only, and of none while it tears this object down.
    if (m_ErrorReported || m_Stopping.load())
        return;
    m_ErrorReported = true;
    m_Device->ReportError(Code);
}

// Shared state.

void CDeviceData::CopyAvailableSignalPaths(char (*Paths)[128], std::size_t MaxCount) const
{
    std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
    const std::size_t Count = std::min(MaxCount, m_AvailablePaths.size());
    for (std::size_t Index = 0; Index < Count; ++Index)
    {
        const std::string& Path = m_AvailablePaths[Index];
        const std::size_t Length = std::min<std::size_t>(Path.size(), 127);
        std::memcpy(Paths[Index], Path.data(), Length);
        Paths[Index][Length] = '\0';
    }
}

bool CDeviceData::IsSignalPathAvailable(const std::string& Path) const
{
    std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
    return std::find(m_AvailablePaths.begin(), m_AvailablePaths.end(), Path) != m_AvailablePaths.end();
}

std::size_t CDeviceData::GetAvailableSignalPathCount() const
{
    std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
    return m_AvailablePaths.size();
}

void CDeviceData::ResetFillLevels()
{
    m_CurrFillLevel.store(0);
    m_MaxFillLevel.store(0);
}

void CDeviceData::SetRunning(bool Running)
{
    m_Running.store(Running);
    if (Running)
        m_UngroupedProviding = false;
}

NtpTime CDeviceData::GetDeviceTime() const
{
    std::lock_guard<std::mutex> Lock(m_DeviceTimeMutex);
    return m_DeviceTime;
}

void CDeviceData::AdvanceDeviceTime()
{
    std::lock_guard<std::mutex> Lock(m_DeviceTimeMutex);
    const std::int64_t Now = SteadyNow();
    if (m_DeviceTimeReference != 0)
        m_DeviceTime.Fixed += MillisecondsToFixed(Now - m_DeviceTimeReference);
    m_DeviceTimeReference = Now;
}

NtpTime CDeviceData::GetLatestGroupTimestamp() const
{
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    NtpTime Latest;
    for (const auto& Entry : m_Groups)
    {
        if (Entry.second.LatestTimestamp > Latest)
            Latest = Entry.second.LatestTimestamp;
    }
    return Latest;
}

NtpTime CDeviceData::GetGroupLatestTimestamp(std::uint64_t RateKey) const
{
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    const auto Group = m_Groups.find(RateKey);
    return Group == m_Groups.end() ? NtpTime{} : Group->second.LatestTimestamp;
}

void CDeviceData::DeleteSignalData()
{
    m_SignalDataTable.clear();
}

void CDeviceData::LogException(const char* Operation, const std::exception* Error)
{
    if (Error != nullptr)
        QEL_LOG(m_Log, ERROR) << Operation << ": Exception occurred: " << Error->what();
    else
        QEL_LOG(m_Log, ERROR) << Operation << ": Exception occurred";
}

std::int64_t CDeviceData::SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace Stream
