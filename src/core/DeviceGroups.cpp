#include "core/Device.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>

#include "core/DeviceData.h"
#include "core/Signal.h"
#include "core/SignalData.h"

namespace Stream
{
namespace
{
// A group member's signal data, held while the operation uses it; null for a member without.
struct GroupMember
{
    std::shared_ptr<CSignalData> Data;
    // A value member counts its values; a timestamps member its timestamps.
    bool Values;
};

// One ring of a signal data object that a group operation moves.
struct GroupRing
{
    std::shared_ptr<CSignalData> Data;
    bool Values;
};

// The signals of one rate, copied under the signal table's mutex.
struct GroupView
{
    std::vector<GroupMember> Members;
    // The rate's internal timestamps signals (kind 2, negative id).
    std::vector<std::shared_ptr<CSignalData>> Internal;
    // Signal data objects of plain host signals: their values and timestamps stay paired.
    std::vector<const CSignalData*> Paired;

    bool IsPaired(const CSignalData& Data) const
    {
        return std::find(Paired.begin(), Paired.end(), &Data) != Paired.end();
    }
    bool HasMemberWithoutData() const
    {
        return std::any_of(Members.begin(), Members.end(), [](const GroupMember& Member) { return !Member.Data; });
    }
};

GroupView CollectGroup(const CDevice& Device, double SampleRateFreq)
{
    GroupView View;
    Device.ForEachSignal([&](CSignal& Signal) {
        std::shared_ptr<CSignalData> Data = Signal.SignalData.Get();
        if (Data && Signal.Id >= 0 && Signal.RingBuffersType == ValuesAndTimestamps)
            View.Paired.push_back(Data.get());
        if (!(Signal.SampleRateFreq == SampleRateFreq))
            return;
        if (Signal.RingBuffersType == Timestamps && Signal.Id < 0)
            View.Internal.push_back(Data);
        // A time channel reads timestamps only, also when its empty path was subscribed.
        if (Signal.RingBuffersType == Timestamps)
            View.Members.push_back({std::move(Data), false});
        else if (Signal.Subscribed)
            View.Members.push_back({std::move(Data), true});
    });
    return View;
}

// Each member's ring, the other ring of a paired object with it, and every ring once.
std::vector<GroupRing> CollectRings(const GroupView& View)
{
    std::vector<GroupRing> Rings;
    const auto Add = [&Rings](const std::shared_ptr<CSignalData>& Data, bool Values) {
        const bool Known = std::any_of(Rings.begin(), Rings.end(), [&](const GroupRing& Ring) {
            return Ring.Data == Data && Ring.Values == Values;
        });
        if (!Known)
            Rings.push_back({Data, Values});
    };
    for (const GroupMember& Member : View.Members)
    {
        if (!Member.Data)
            continue;
        Add(Member.Data, Member.Values);
        if (View.IsPaired(*Member.Data))
            Add(Member.Data, !Member.Values);
    }
    return Rings;
}

template <typename OnValues, typename OnTimestamps>
void MoveRings(const GroupView& View, OnValues&& Values, OnTimestamps&& Timestamps)
{
    for (const GroupRing& Ring : CollectRings(View))
    {
        if (Ring.Values)
            Values(*Ring.Data);
        else
            Timestamps(*Ring.Data);
    }
}

std::uint32_t UnreadCount(const GroupMember& Member)
{
    return Member.Values ? Member.Data->GetValuesFillLevel() : Member.Data->GetTimestampsFillLevel();
}

std::uint32_t MinMeasurements(const GroupView& View)
{
    std::uint32_t Min = UINT32_MAX;
    for (const GroupMember& Member : View.Members)
        Min = std::min(Min, Member.Data ? UnreadCount(Member) : 0u);
    return Min == UINT32_MAX ? 0 : Min;
}

std::string FirstValidText(double Time)
{
    std::ostringstream Text;
    Text << std::fixed << std::setprecision(6) << Time;
    return Text.str();
}

std::string FirstValidText(std::uint64_t Time)
{
    return std::to_string(Time);
}

std::int32_t FindFirstValid(const CSignalData& Data, double Time)
{
    return Data.FindTimestamp(Time);
}

std::int32_t FindFirstValid(const CSignalData& Data, std::uint64_t Time)
{
    return Data.FindTimestampNtp(Time);
}
}  // namespace

bool CDevice::DiscardFirstMeasurements(double SampleRateFreq, double FirstValidTimestamp)
{
    QEL_LOG_SCOPE();
    return DiscardFirst(SampleRateFreq, FirstValidTimestamp);
}

bool CDevice::DiscardFirstMeasurementsNtp(double SampleRateFreq, std::uint64_t FirstValidTimestamp)
{
    QEL_LOG_SCOPE();
    return DiscardFirst(SampleRateFreq, FirstValidTimestamp);
}

template <typename Time>
bool CDevice::DiscardFirst(double SampleRateFreq, Time FirstValid)
{
    const std::shared_ptr<CSignal> TimeChannel = FindGroupTimestampSignal(SampleRateFreq);
    const std::shared_ptr<CSignalData> Stamps = TimeChannel ? TimeChannel->SignalData.Get() : nullptr;
    if (!Stamps)
        return false;
    const std::int32_t Offset = FindFirstValid(*Stamps, FirstValid);
    if (Offset < 0)
        return false;
    const GroupView View = CollectGroup(*this, SampleRateFreq);
    const std::uint32_t Min = MinMeasurements(View);
    const auto Skip = static_cast<std::uint32_t>(Offset);
    bool Result = Skip < Min || Skip == 0;
    if (Skip != 0 && Result)
    {
        Result = !View.HasMemberWithoutData();
        MoveRings(
            View, [Skip](CSignalData& Data) { Data.SkipValues(Skip); },
            [Skip](CSignalData& Data) { Data.SkipTimestamps(Skip); });
    }
    const bool QelTime = m_QelTime.load();
    const std::uint64_t RateKey = CSignal::RateKey(SampleRateFreq, m_SampleRateMultiplicator, QelTime);
    const std::uint64_t Remainder = CSignal::RateKeyRemainder(SampleRateFreq, m_SampleRateMultiplicator, QelTime);
    if (Result)
        UseDataObject([RateKey](CDeviceData& Data) { Data.SetGroupSynchronized(RateKey); });
    QEL_LOG(m_Log, INFO) << std::fixed << std::setprecision(6) << SampleRateFreq << "Hz (" << m_SampleRateMultiplicator
                         << ":" << RateKey << ":" << Remainder << "): Group first measurements "
                         << (Result ? "synchronized" : "not yet synchronized")
                         << " -> FirstValidTimestamp: " << FirstValidText(FirstValid) << "s Offset: " << Offset
                         << " MinNum: " << Min;
    return Result;
}

std::uint32_t CDevice::GetGroupMinMeasurements(double SampleRateFreq) const
{
    return MinMeasurements(CollectGroup(*this, SampleRateFreq));
}

std::uint32_t CDevice::GetGroupMaxMeasurements(double SampleRateFreq) const
{
    std::uint32_t Max = 0;
    for (const GroupMember& Member : CollectGroup(*this, SampleRateFreq).Members)
    {
        if (Member.Data)
            Max = std::max(Max, UnreadCount(Member));
    }
    return Max;
}

EError CDevice::UnreadGroupMeasurements(double SampleRateFreq, std::uint32_t Number)
{
    const GroupView View = CollectGroup(*this, SampleRateFreq);
    MoveRings(
        View, [Number](CSignalData& Data) { Data.UnreadValues(Number); },
        [Number](CSignalData& Data) { Data.UnreadTimestamps(Number); });
    return View.HasMemberWithoutData() ? SignalDataObjectNotAvailable : Ok;
}

EError CDevice::ResetGroupMeasurements(double SampleRateFreq)
{
    const GroupView View = CollectGroup(*this, SampleRateFreq);
    MoveRings(
        View, [](CSignalData& Data) { Data.ResetValues(); }, [](CSignalData& Data) { Data.ResetTimestamps(); });
    return View.HasMemberWithoutData() ? SignalDataObjectNotAvailable : Ok;
}

EError CDevice::RefuseGroupInternalTimestamps(double SampleRateFreq, std::uint32_t Number)
{
    const GroupView View = CollectGroup(*this, SampleRateFreq);
    EError Result = Ok;
    for (const std::shared_ptr<CSignalData>& Data : View.Internal)
    {
        if (!Data)
            Result = SignalDataObjectNotAvailable;
        // The timestamps of a plain signal stay with its values.
        else if (!View.IsPaired(*Data))
            Data->SkipTimestamps(Number);
    }
    return Result;
}

bool CDevice::IsGroupSynchronized(double SampleRateFreq) const
{
    const std::uint64_t RateKey = CSignal::RateKey(SampleRateFreq, m_SampleRateMultiplicator, m_QelTime.load());
    bool Synchronized = false;
    ReadDataObject([&](const CDeviceData& Data) { Synchronized = Data.IsGroupSynchronized(RateKey); });
    return Synchronized;
}

std::uint64_t CDevice::GetFirstCommonTimestampNtp() const
{
    std::uint64_t First = 0;
    ReadDataObject([&First](const CDeviceData& Data) { First = Data.GetFirstCommonTimestamp(); });
    return First;
}

double CDevice::GetFirstCommonTimestamp() const
{
    return NtpTime{GetFirstCommonTimestampNtp(), 0}.ToSeconds();
}

bool CDevice::AlignGroupOnce(double SampleRateFreq, bool Ntp, const std::function<bool()>& Ready,
                             const std::function<std::uint64_t()>& FirstValidTimestamp)
{
    // Two host threads asking at once: the second finds the group marked and skips nothing.
    std::lock_guard<std::mutex> Lock(m_AlignmentMutex);
    if (!Ready())
        return false;
    if (IsGroupSynchronized(SampleRateFreq))
        return true;
    const std::uint64_t First = FirstValidTimestamp();
    if (Ntp)
        return DiscardFirstMeasurementsNtp(SampleRateFreq, First);
    return DiscardFirstMeasurements(SampleRateFreq, NtpTime{First, 0}.ToSeconds());
}
}  // namespace Stream
