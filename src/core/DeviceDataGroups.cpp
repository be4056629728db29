#include "core/DeviceData.h"

#include <algorithm>
#include <iomanip>

#include "base/ExceptionBarrier.h"
#include "core/DeviceDataInterface.h"
#include "core/DeviceInterface.h"
#include "core/SignalData.h"

namespace Stream
{
namespace
{
// Just under 0.1 s in units of 2^-32 s: how far the estimate stays behind the device time.
constexpr std::uint64_t kEstimateLead = 429496700;
}  // namespace

// Data blocks and sample-rate groups.

void CDeviceData::ProcessMeasurementData(unsigned int SignalNumber, const char* Data, unsigned int Size)
{
    if (m_Stopping.load())
        return;
    const auto Entry = m_SignalDataTable.find(SignalNumber);
    if (Entry == m_SignalDataTable.end())
        return;
    CSignalData& SignalData = *Entry->second;
    CatchAndLog(
        m_Log, {"Stream::CDeviceData::ProcessMeasurementData"},
        [&] {
            if (AdmitMeasurementData(SignalNumber, SignalData))
                SignalData.ProcessMeasurements(Data, Size);
        },
        [this] { ReportError(DataWorkerException); });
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
    CatchAndLog(
        m_Log, {"Stream::CDeviceData::SynchronizeMeasurementData"}, [this] { SynchronizeGroups(); },
        [this] { ReportError(DataWorkerException); });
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
    AlignGroupMembers(LeadEstimate(Estimate));
}

NtpTime CDeviceData::LeadEstimate(NtpTime Estimate)
{
    // An estimate that would wrap stays zero, which generates nothing.
    if (Estimate.Fixed < kEstimateLead)
        return NtpTime{};
    if (!(Estimate.Fixed == kEstimateLead && Estimate.SubFraction == 0))
        Estimate.Fixed -= kEstimateLead;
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
    // A member 2^32 ticks or more behind asks for all it can: the ring's cap moves it on.
    const std::uint32_t Ticks = SignalData.CountGridSteps(Until);
    if (Ticks != 0)
        SignalData.GenerateMissingMeasurements(Ticks);
}

bool CDeviceData::IsGroupSynchronized(std::uint64_t RateKey) const
{
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    const auto Group = m_Groups.find(RateKey);
    return Group != m_Groups.end() && Group->second.GroupSynchronized;
}

void CDeviceData::SetGroupSynchronized(std::uint64_t RateKey)
{
    {
        std::lock_guard<std::mutex> Lock(m_GroupsMutex);
        const auto Group = m_Groups.find(RateKey);
        if (Group == m_Groups.end())
            return;
        Group->second.GroupSynchronized = true;
        if (!std::all_of(m_Groups.begin(), m_Groups.end(),
                         [](const auto& Entry) { return Entry.second.GroupSynchronized; }))
            return;
    }
    m_Device->OnGroupsSynchronized();
}

std::uint64_t CDeviceData::GetFirstCommonTimestamp() const
{
    std::uint64_t Latest = 0;
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    for (const auto& Entry : m_Groups)
    {
        if (!Entry.second.FirstTimestamp.IsZero())
            Latest = std::max(Latest, Entry.first + Entry.second.FirstTimestamp.Fixed);
    }
    return Latest;
}
}  // namespace Stream
