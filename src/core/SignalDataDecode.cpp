#include "core/SignalData.h"

#include <algorithm>

#include "core/FixedPointTime.h"

namespace Stream
{
namespace
{
// Records decoded and written per lock; a block of at most 32768 bytes fits in one go.
constexpr std::uint32_t kChunk = 8192;

inline void Store(double& Out, std::uint64_t Fixed)
{
    Out = FixedToSeconds(Fixed);
}

inline void Store(std::uint64_t& Out, std::uint64_t Fixed)
{
    Out = Fixed;
}

}  // namespace

void CSignalData::AllocateScratch()
{
    m_ValueScratch.resize(kChunk);
    m_SecondsScratch.resize(kChunk);
    m_NtpScratch.resize(kChunk);
}

void CSignalData::ProcessMeasurements(const char* Data, std::uint32_t Size)
{
    if (m_Pattern == EDataPattern::None)
    {
        LogError("Stream::CSignalData::ProcessMeasurements: No signal data meta info received "
                 "(ProcessSynchronous or ProcessAsynchronous skipped)");
        return;
    }
    // A CAN frame carries its own time whatever rate the signal has.
    if (m_ValueType == EValueType::CanRaw)
        ProcessCanRaw(Data, Size);
    else if (RateFromStream)
        ProcessSynchronous(Data, Size);
    else
        ProcessAsynchronous(Data, Size);
}

void CSignalData::ProcessSynchronous(const char* Data, std::uint32_t Size)
{
    const std::uint32_t Records = GetRecordCount(Size);
    if (Records == 0)
        return;
    if (CanWrite())
        DecodeBlock(Data, Records);
    else
        SkipBlock(Data, Records);
}

void CSignalData::ProcessAsynchronous(const char* Data, std::uint32_t Size)
{
    if (!GroupsInUse)
        return ProcessSynchronous(Data, Size);
    if (m_Pattern != EDataPattern::TV)
        return;
    const std::uint32_t Records = GetRecordCount(Size);
    if (Records > 0)
        SynchronizeTimestampedValues(Data, Records);
}

std::uint32_t CSignalData::GetRecordCount(std::uint32_t Size)
{
    if (m_Pattern == EDataPattern::TB)
    {
        if (Size < m_HeaderSize)
            Warn(m_WarnedBlockTime, "Measurement block shorter than its time header dropped");
        else
            Warn(m_WarnedBlockTime, "Measurement blocks of pattern TB are not decoded");
        return 0;
    }
    const std::uint64_t Expected = m_Pattern == EDataPattern::TV ? m_TimeSize + m_ValueSize : m_ValueSize;
    if (m_RecordSize == 0 || m_RecordSize != Expected)
    {
        Warn(m_WarnedLayout, "Measurement block dropped: incomplete data format");
        return 0;
    }
    if (m_Pattern == EDataPattern::TV && m_TimeSize < 8)
    {
        Warn(m_WarnedTimeField, "Measurement block dropped: time field shorter than 8 bytes");
        return 0;
    }
    return static_cast<std::uint32_t>(Size / m_RecordSize);
}

void CSignalData::Warn(bool& Warned, const std::string& Text)
{
    if (Warned)
        return;
    Warned = true;
    QEL_LOG(m_Log, WARN) << Text;
}

bool CSignalData::CanWrite() const
{
    return HasData && (m_ValuesBuffer || m_TimestampsBuffer || m_NtpTimestampsBuffer);
}

void CSignalData::DecodeBlock(const char* Data, std::uint32_t Records)
{
    const bool InPlace = NtpTimestampUsage ? DecodeIntoRings(Data, Records, m_NtpTimestampsBuffer)
                                           : DecodeIntoRings(Data, Records, m_TimestampsBuffer);
    if (!InPlace)
        DecodeThroughScratch(Data, Records);
}

// The common case: both rings take the whole block and its first record is written, so it is
// decoded straight into the rings' free space. The spans are taken under the mutex and the block
// is decoded without it: they hold no unread element, and unread and reset wait for the commit. A
// block that overruns unread elements is decoded under the mutex.
template <typename Stamp>
bool CSignalData::DecodeIntoRings(const char* Data, std::uint32_t Records,
                                  const std::unique_ptr<CRingBuffer<Stamp>>& TimestampsBuffer)
{
    if (!IsFirstRecordWritten<Stamp>(Data))
        return false;
    std::unique_lock<std::mutex> Lock(m_Mutex);
    WaitForClaims(Lock, Records);
    if (!m_ValuesBuffer || !TimestampsBuffer || Records > m_ValuesBuffer->GetCapacity() ||
        Records > TimestampsBuffer->GetCapacity())
        return false;
    const auto Values = m_ValuesBuffer->GetWriteSpans(Records);
    const auto Stamps = TimestampsBuffer->GetWriteSpans(Records);
    const bool Overruns = m_ValuesBuffer->WouldOverrun(Records) || TimestampsBuffer->WouldOverrun(Records);
    if (!Overruns)
    {
        m_Writing = true;
        Lock.unlock();
    }
    DecodeIntoSpans<Stamp>(Data, Records, Values, Stamps);
    if (!Overruns)
    {
        Lock.lock();
        m_Writing = false;
    }
    m_ValuesBuffer->CommitWrite(Records);
    TimestampsBuffer->CommitWrite(Records);
    Lock.unlock();
    m_RingsReleased.notify_all();
    return true;
}

template <typename Stamp>
void CSignalData::DecodeIntoSpans(const char* Data, std::uint32_t Records,
                                  const CRingBuffer<double>::SWriteSpans& Values,
                                  const typename CRingBuffer<Stamp>::SWriteSpans& Stamps)
{
    const std::uint64_t ValueOffset = m_Pattern == EDataPattern::TV ? m_TimeSize : 0;
    const char* const ValuesSplit = Data + Values.FirstCount * m_RecordSize;
    CValueCodec::DecodeColumn(m_ValueType, m_BigEndian, Data + ValueOffset, m_RecordSize,
                              static_cast<std::uint32_t>(Values.FirstCount), Values.First);
    CValueCodec::DecodeColumn(m_ValueType, m_BigEndian, ValuesSplit + ValueOffset, m_RecordSize,
                              static_cast<std::uint32_t>(Values.SecondCount), Values.Second);
    DecodeTimestamps(Data, static_cast<std::uint32_t>(Stamps.FirstCount), Stamps.First);
    DecodeTimestamps(Data + Stamps.FirstCount * m_RecordSize, static_cast<std::uint32_t>(Stamps.SecondCount),
                     Stamps.Second);
    m_CurrentValue = CValueCodec::ReadRaw(m_ValueType, Data + (Records - 1) * m_RecordSize + ValueOffset, m_BigEndian);
}

// Without the first-timestamp filter every record is written; with it, a block whose first
// timestamp is at or after the first timestamp is written whole.
template <typename Stamp>
bool CSignalData::IsFirstRecordWritten(const char* Data)
{
    if (!RateFromStream && !GroupsInUse)
        return true;
    if (FirstTimestamp.Fixed == 0)
        return false;
    const NtpTime Next = m_Pattern == EDataPattern::V ? NextGridTimestamp() : RecordTimestamp(Data);
    Stamp Time;
    Stamp First;
    Store(Time, Next.Fixed);
    Store(First, FirstTimestamp.Fixed);
    return Time >= First;
}

// The timestamp the next grid step gives, without taking the step.
NtpTime CSignalData::NextGridTimestamp()
{
    return TakeUpGrid().PeekNext();
}

template <typename Stamp>
void CSignalData::DecodeTimestamps(const char* Data, std::uint32_t Records, Stamp* Out)
{
    if (Records == 0)
        return;
    if (m_Pattern == EDataPattern::V)
        GridTimestamps(Records, Out);
    else
        RecordTimestamps(Data, Records, Out);
}

void CSignalData::DecodeThroughScratch(const char* Data, std::uint32_t Records)
{
    const std::uint64_t ValueOffset = m_Pattern == EDataPattern::TV ? m_TimeSize : 0;
    for (std::uint32_t Done = 0; Done < Records;)
    {
        const std::uint32_t Chunk = std::min(kChunk, Records - Done);
        const char* const First = Data + Done * m_RecordSize;
        CValueCodec::DecodeColumn(m_ValueType, m_BigEndian, First + ValueOffset, m_RecordSize, Chunk,
                                  m_ValueScratch.data());
        const bool Grid = m_Pattern == EDataPattern::V;
        if (NtpTimestampUsage)
            Grid ? GridTimestamps(Chunk, m_NtpScratch.data()) : RecordTimestamps(First, Chunk, m_NtpScratch.data());
        else
            Grid ? GridTimestamps(Chunk, m_SecondsScratch.data())
                 : RecordTimestamps(First, Chunk, m_SecondsScratch.data());
        m_CurrentValue =
            CValueCodec::ReadRaw(m_ValueType, First + (Chunk - 1) * m_RecordSize + ValueOffset, m_BigEndian);
        WriteScratch(Chunk);
        Done += Chunk;
    }
}

void CSignalData::SkipBlock(const char* Data, std::uint32_t Records)
{
    const char* const Last = Data + (Records - 1) * m_RecordSize;
    if (m_Pattern == EDataPattern::V)
    {
        AdvanceGrid(Records);
        m_CurrentValue = CValueCodec::ReadRaw(m_ValueType, Last, m_BigEndian);
        return;
    }
    LastTimestamp = RecordTimestamp(Last);
    Count += Records;
    m_CurrentValue = CValueCodec::ReadRaw(m_ValueType, Last + m_TimeSize, m_BigEndian);
}

template <typename Stamp>
void CSignalData::GridTimestamps(std::uint32_t Records, Stamp* Out)
{
    TakeUpGrid().Fill(Out, Records);
    KeepGridPosition();
}

CGridStepper& CSignalData::TakeUpGrid()
{
    m_Grid.Resume(SampleTick, Samples, Remainder, StartTime, LastTimestamp, Count);
    return m_Grid;
}

void CSignalData::KeepGridPosition()
{
    LastTimestamp = m_Grid.GetLast();
    Count = m_Grid.GetCount();
}

std::uint32_t CSignalData::CountGridSteps(const NtpTime& Until)
{
    return TakeUpGrid().CountStepsUntil(Until);
}

template <typename Stamp>
void CSignalData::RecordTimestamps(const char* Data, std::uint32_t Records, Stamp* Out)
{
    std::uint64_t Fixed = 0;
    for (std::uint32_t Index = 0; Index < Records; ++Index, Data += m_RecordSize)
    {
        Fixed = ReadField(Data, m_BigEndian) + Adjustment.Fixed;
        Store(Out[Index], Fixed);
    }
    LastTimestamp = NtpTime{Fixed, Adjustment.SubFraction};
    Count += Records;
}

NtpTime CSignalData::RecordTimestamp(const char* Data) const
{
    return NtpTime{ReadField(Data, m_BigEndian) + Adjustment.Fixed, Adjustment.SubFraction};
}

void CSignalData::AdvanceGrid(std::uint64_t Steps)
{
    TakeUpGrid().Advance(Steps);
    KeepGridPosition();
}

void CSignalData::WriteScratch(std::uint32_t Records)
{
    if (NtpTimestampUsage)
        WriteMeasurementsNtp(m_ValueScratch.data(), m_NtpScratch.data(), Records);
    else
        WriteMeasurements(m_ValueScratch.data(), m_SecondsScratch.data(), Records);
}

void CSignalData::WriteMeasurements(const double* Values, const double* Timestamps, std::uint32_t Records)
{
    WriteFromFirstTimestamp(Values, Timestamps, Records, FixedToSeconds(FirstTimestamp.Fixed),
                            m_TimestampsBuffer.get());
}

void CSignalData::WriteMeasurementsNtp(const double* Values, const std::uint64_t* Timestamps, std::uint32_t Records)
{
    WriteFromFirstTimestamp(Values, Timestamps, Records, FirstTimestamp.Fixed, m_NtpTimestampsBuffer.get());
}

// Records before the first timestamp of an aligned signal are not stored.
template <typename Stamp>
void CSignalData::WriteFromFirstTimestamp(const double* Values, const Stamp* Timestamps, std::uint32_t Records,
                                          Stamp First, CRingBuffer<Stamp>* TimestampsBuffer)
{
    if (!HasData)
        return;
    std::uint32_t Skip = 0;
    if (RateFromStream || GroupsInUse)
    {
        if (FirstTimestamp.Fixed == 0)
            return;
        Skip = static_cast<std::uint32_t>(
            std::find_if(Timestamps, Timestamps + Records, [First](Stamp Time) { return Time >= First; }) - Timestamps);
    }
    const std::uint32_t Written = Records - Skip;
    if (Written == 0)
        return;
    std::unique_lock<std::mutex> Lock(m_Mutex);
    WaitForClaims(Lock, Written);
    if (m_ValuesBuffer)
        m_ValuesBuffer->Write(Values + Skip, Written);
    if (TimestampsBuffer)
        TimestampsBuffer->Write(Timestamps + Skip, Written);
}

void CSignalData::SynchronizeTimestampedValues(const char* Data, std::uint32_t Records)
{
    for (std::uint32_t Index = 0; Index < Records; ++Index, Data += m_RecordSize)
        SynchronizeAsynchronous(RecordTimestamp(Data),
                                CValueCodec::ReadRaw(m_ValueType, Data + m_TimeSize, m_BigEndian));
}

void CSignalData::SynchronizeAsynchronous(const NtpTime& Time, std::uint64_t Raw)
{
    if (LastTimestamp.Fixed == 0)
        LastTimestamp = StartTime;
    InitCurrentValue();
    if (Time > LastTimestamp)
    {
        const std::uint32_t Steps = CountGridSteps(Time);
        if (Steps > 0)
            GenerateMissingMeasurements(Steps);
    }
    else if (!FirstTimestamp.IsZero())
    {
        if (m_DataInterface)
            m_DataInterface->GetId();
        QEL_LOG(m_Log, DEBUG) << "Stream::CSignalData::SynchronizeAsynchronous Declining timestamp -> Curr: "
                              << TimeText(Time) << ", Last: " << TimeText(LastTimestamp)
                              << ", First: " << TimeText(FirstTimestamp)
                              << ", Delay: " << (LastTimestamp - Time).ToSeconds() << "s";
    }
    m_PendingValue = Raw;
    m_PendingValueSet = true;
}

void CSignalData::GenerateMissingMeasurements(std::uint32_t Steps)
{
    if (m_PendingValueSet)
    {
        m_CurrentValue = m_PendingValue;
        m_PendingValueSet = false;
    }
    // More samples than the largest ring holds would only overwrite each other: the grid
    // moves over the oldest of them without generating them.
    std::uint64_t Held = kChunk + 1;
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        for (const std::uint64_t Capacity : {m_ValuesBuffer ? m_ValuesBuffer->GetCapacity() : 0,
                                             m_TimestampsBuffer ? m_TimestampsBuffer->GetCapacity() : 0,
                                             m_NtpTimestampsBuffer ? m_NtpTimestampsBuffer->GetCapacity() : 0})
            Held = std::max(Held, Capacity);
    }
    --Held;
    if (Steps > Held)
    {
        QEL_LOG(m_Log, WARN) << "Time jump of " << Steps << " samples: the oldest " << Steps - Held
                             << " are not generated";
        AdvanceGrid(Steps - Held);
        Steps = static_cast<std::uint32_t>(Held);
    }
    if (m_ValueType == EValueType::CanRaw || !CanWrite())
        return AdvanceGrid(Steps);
    const double Value = CValueCodec::ToDouble(m_ValueType, m_CurrentValue);
    for (std::uint32_t Done = 0; Done < Steps;)
    {
        const std::uint32_t Chunk = std::min(kChunk, Steps - Done);
        std::fill_n(m_ValueScratch.data(), Chunk, Value);
        if (NtpTimestampUsage)
            GridTimestamps(Chunk, m_NtpScratch.data());
        else
            GridTimestamps(Chunk, m_SecondsScratch.data());
        WriteScratch(Chunk);
        Done += Chunk;
    }
}

void CSignalData::InitCurrentValue()
{
    if (m_CurrentValueSet)
        return;
    if (m_ValueType != EValueType::CanRaw && m_ValueType != EValueType::None)
        m_CurrentValue = CValueCodec::Encode(m_ValueType, m_InitialValue);
    m_CurrentValueSet = true;
}

std::uint64_t CSignalData::ConvertValue(EValueType From, std::uint64_t Raw) const
{
    return CValueCodec::Encode(m_ValueType, CValueCodec::ToDouble(From, Raw));
}

}  // namespace Stream
