#include "core/SignalData.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "core/TimeObject.h"

namespace Stream
{
namespace
{
// Records decoded and written per lock; a block of at most 32768 bytes fits in one go.
constexpr std::uint32_t kChunk = 8192;
// Largest ring in elements (2 GiB of 8-byte elements), whatever rate the stream reports.
constexpr std::uint64_t kMaxRingSize = std::uint64_t{1} << 28;
constexpr double kTwo32 = 4294967296.0;
constexpr double kQelTimeUnits = 19200.0 * 223638.0;

// Inline twins of NtpTime's operations for the per-sample loops.
inline NtpTime AddTime(const NtpTime& Left, const NtpTime& Right)
{
    const std::uint32_t Sub = Left.SubFraction + Right.SubFraction;
    return NtpTime{Left.Fixed + Right.Fixed + (Sub < Left.SubFraction ? 1u : 0u), Sub};
}

inline double FixedToSeconds(std::uint64_t Fixed)
{
    return static_cast<double>(static_cast<std::uint32_t>(Fixed >> 32)) +
           static_cast<double>(static_cast<std::uint32_t>(Fixed)) * (1.0 / kTwo32);
}

inline void Store(double& Out, std::uint64_t Fixed)
{
    Out = FixedToSeconds(Fixed);
}

inline void Store(std::uint64_t& Out, std::uint64_t Fixed)
{
    Out = Fixed;
}

// Out[i] = Last + (i + 1) * Tick, a plain induction the compiler vectorises; returns the last of them.
template <typename Stamp>
std::uint64_t FillGrid(std::uint64_t Last, std::uint64_t Tick, std::uint32_t Records, Stamp* Out)
{
    for (std::uint32_t Index = 0; Index < Records; ++Index)
    {
        Last += Tick;
        Store(Out[Index], Last);
    }
    return Last;
}

std::uint64_t TruncateSize(double Elements)
{
    if (!(Elements > 0.0))
        return 0;
    if (Elements >= static_cast<double>(kMaxRingSize))
        return kMaxRingSize;
    return static_cast<std::uint64_t>(Elements);
}

std::string Hex16(std::uint64_t Bits)
{
    char Text[17];
    std::snprintf(Text, sizeof Text, "%016llx", static_cast<unsigned long long>(Bits));
    return Text;
}

std::string TimeText(const NtpTime& Time)
{
    return std::to_string(Time.Fixed) + "." + std::to_string(Time.SubFraction);
}

EError ToError(std::int32_t Result, std::uint32_t& Read)
{
    Read = 0;
    switch (Result)
    {
    case CRingBuffer<double>::NoData:
        return SignalDataNotAvailable;
    case CRingBuffer<double>::TooBig:
        return SignalDataBlockTooBig;
    case CRingBuffer<double>::OverrunHappened:
        return SignalDataBufferOverrun;
    default:
        break;
    }
    if (Result < 0)
        return CommandNoResult;
    Read = static_cast<std::uint32_t>(Result);
    return Ok;
}

EValueType ParseValueType(const std::string& Text)
{
    static const std::pair<const char*, EValueType> kTypes[] = {
        {"u32", EValueType::U32},      {"s32", EValueType::S32},       {"u64", EValueType::U64},
        {"s64", EValueType::S64},      {"real32", EValueType::Real32}, {"real64", EValueType::Real64},
        {"CanRaw", EValueType::CanRaw}};
    for (const auto& [Name, Type] : kTypes)
        if (Text == Name)
            return Type;
    return EValueType::None;
}
}  // namespace

CSignalData::CSignalData(const std::string& Path, CSignalDataInterface* DataInterface)
    : m_DataInterface(DataInterface), m_Path(Path)
{
    Logger::AddInstance(m_Log, m_Path);
}

CSignalData::~CSignalData()
{
    DeleteValuesRingBuffer();
    DeleteTimestampsRingBuffer();
}

std::string CSignalData::GetUnit() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_Unit;
}

double CSignalData::GetSampleRate() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    const std::uint64_t Tick = SampleTick.Fixed;
    if (Tick == 0 || Tick == std::numeric_limits<std::uint64_t>::max())
        return 0.0;
    const std::uint64_t Span = Samples * Tick + Remainder.Fixed;
    if (Span == 0)
        return 0.0;
    if (QelTime)
        return (static_cast<double>(Samples) * kQelTimeUnits) / static_cast<double>(Span);
    if (Tick > (std::uint64_t{1} << 32))
        return (static_cast<double>(Samples) * kTwo32) / static_cast<double>(Span);
    const unsigned __int128 Numerator = static_cast<unsigned __int128>(Samples) << 32;
    return static_cast<double>(Numerator / Span);
}

void CSignalData::ProcessTimeMetaInfo(const Json::Value& Params)
{
    const Json::Value& Stamp = Params["stamp"];
    if (Stamp.isNull())
        throw std::runtime_error("Missing time stamp object");
    const NtpTime Time = CTimeObject::Create(Stamp)->GetTime() + Adjustment;
    if (!m_StartSet)
    {
        StartTime = Time;
        Count = 0;
        m_StartSet = true;
        return;
    }
    if (Time == StartTime)
        return;
    const std::string Text = "Signal time resynchronization (StartTime: " + TimeText(Time) +
                             " SetpointStartTime: " + TimeText(StartTime) + ")";
    if (!AllowResync)
        throw std::runtime_error(Text);
    LogError(Text);
}

void CSignalData::ProcessSignalRateMetaInfo(const Json::Value& Params)
{
    const std::uint32_t SampleCount = Params.get("samples", Json::Value(0u)).asUInt();
    if (SampleCount == 0)
        throw std::runtime_error("Invalid or missing signal rate samples value");
    const Json::Value& DeltaValue = Params["delta"];
    if (DeltaValue.isNull())
        throw std::runtime_error("Missing signal rate delta object");
    const NtpTime Previous = SampleTick;
    const NtpTime Delta = CTimeObject::Create(DeltaValue)->GetTime();
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        if (SampleCount == 1)
        {
            SampleTick = Delta;
            Samples = 1;
            Remainder = NtpTime{};
        }
        else
        {
            SampleTick = NtpTime{Delta.Fixed / SampleCount, 0};
            Samples = SampleCount;
            Remainder = Delta - SampleTick * SampleCount;
        }
    }
    if (SampleTick.Fixed == 0)
        throw std::runtime_error("Invalid signal rate (SampleTick: 0.0)");
    if (RateSet && SampleTick.Fixed != Previous.Fixed)
        throw std::runtime_error("Signal rate or signal rate domain don't match (SampleTick: " + TimeText(SampleTick) +
                                 " SetpointSampleTick: " + TimeText(Previous) + ")");
    RateFromStream = true;
    RateSet = true;
}

void CSignalData::ProcessDataMetaInfo(const Json::Value& Params)
{
    m_WarnedLayout = m_WarnedTimeField = m_WarnedBlockTime = m_WarnedCanFrame = false;
    const std::string Endian = Params.get("endian", "").asString();
    if (Endian != "big" && Endian != "little")
        throw std::runtime_error("Unknown or missing data endian value");
    m_BigEndian = Endian == "big";

    const std::string Pattern = Params.get("pattern", "").asString();
    if (Pattern == "V")
        m_Pattern = EDataPattern::V;
    else if (Pattern == "TV")
        m_Pattern = EDataPattern::TV;
    else if (Pattern == "TB")
        m_Pattern = EDataPattern::TB;
    else
        throw std::runtime_error("Unknown or missing data pattern value");

    const EValueType Previous = m_ValueType;
    ReadValueType(Params);
    m_InitialValue = Params.get("initialValue", Json::Value(3e20)).asDouble();
    m_CurrentValue = ConvertValue(Previous, m_CurrentValue);
    m_PendingValue = ConvertValue(Previous, m_PendingValue);
    ReadTimeField(Params);

    m_RecordSize = m_Pattern == EDataPattern::TV ? m_TimeSize + m_ValueSize : m_ValueSize;
    m_HeaderSize = m_Pattern == EDataPattern::TB ? m_TimeSize : 0;
}

void CSignalData::ReadValueType(const Json::Value& Params)
{
    const EValueType Type = ParseValueType(Params.get("valueType", "").asString());
    if (Type == EValueType::None)
        throw std::runtime_error("Unknown or missing data value type");
    m_ValueType = Type;
    m_ValueSize = CValueCodec::GetSize(Type);
}

void CSignalData::ReadTimeField(const Json::Value& Params)
{
    const bool IsStamp = !Params.get("timeStamp", Json::Value()).isNull();
    const Json::Value& Field = IsStamp ? Params["timeStamp"] : Params["time"];
    if (Field.isNull())
    {
        if (m_Pattern != EDataPattern::V)
            throw std::runtime_error("Missing data time or time stamp object");
        return;
    }
    if (Field.get("type", "").asString() != "ntp")
        throw std::runtime_error(IsStamp ? "Unknown or missing data time stamp type"
                                         : "Unknown or missing data time type");
    m_TimeType = ETimeType::Ntp;
    const std::uint32_t Size = Field.get("size", Json::Value(0u)).asUInt();
    if (Size == 0)
        throw std::runtime_error(IsStamp ? "Invalid or missing data time stamp size"
                                         : "Invalid or missing data time size");
    m_TimeSize = Size;
}

void CSignalData::ProcessUnitMetaInfo(const Json::Value& Params)
{
    std::string Unit = Params.get("unit", "").asString();
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_Unit.swap(Unit);
}

std::uint32_t CSignalData::GetRingBufferSize(std::uint32_t MinDuration) const
{
    const double Rate = GetSampleRate();
    if (MinDuration > 0)
    {
        // An unknown rate gives 0 elements; the default span below serves then.
        const std::uint64_t Size = TruncateSize(Rate * MinDuration);
        if (Size > 0)
            return static_cast<std::uint32_t>(Size);
    }
    const std::uint64_t FiveSeconds = TruncateSize(Rate * 5);
    if (FiveSeconds >= 60000)
        return static_cast<std::uint32_t>(FiveSeconds);
    return TruncateSize(Rate * 30) < 30000 ? 30000 : 60000;
}

template <typename Ring>
std::unique_ptr<Ring> CSignalData::CreateRing(std::uint32_t MinDuration, const char* Operation, const char* What)
{
    const std::uint32_t Size = GetRingBufferSize(MinDuration);
    const std::string SizeText =
        std::to_string(Size) + " elements (" + std::to_string(std::uint64_t{Size} * 8) + " bytes)";
    QEL_LOG(m_Log, DEBUG) << What << ": RingBufferSize: " << SizeText;
    try
    {
        AllocateScratch();
        auto Created = std::make_unique<Ring>();
        Created->Create(Size);
        return Created;
    }
    catch (const std::exception& Error)
    {
        LogError(std::string(Operation) + ": Exception occurred: " + Error.what() + ", RingBufferSize: " + SizeText);
        throw std::runtime_error(Error.what());
    }
}

void CSignalData::AllocateScratch()
{
    m_ValueScratch.resize(kChunk);
    m_SecondsScratch.resize(kChunk);
    m_NtpScratch.resize(kChunk);
}

void CSignalData::CreateValuesRingBuffer(std::uint32_t MinDuration)
{
    if (m_ValuesBuffer)
        return;
    auto Ring =
        CreateRing<CRingBuffer<double>>(MinDuration, "Stream::CSignalData::CreateValuesRingBuffer", "Create values");
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_ValuesBuffer = std::move(Ring);
}

void CSignalData::CreateTimestampsRingBuffer(std::uint32_t MinDuration)
{
    const char* const Operation = "Stream::CSignalData::CreateTimestampsRingBuffer";
    if (NtpTimestampUsage)
    {
        if (m_NtpTimestampsBuffer)
            return;
        auto Ring = CreateRing<CRingBuffer<std::uint64_t>>(MinDuration, Operation, "Create timestamps");
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_NtpTimestampsBuffer = std::move(Ring);
        return;
    }
    if (m_TimestampsBuffer)
        return;
    auto Ring = CreateRing<CRingBuffer<double>>(MinDuration, Operation, "Create timestamps");
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_TimestampsBuffer = std::move(Ring);
}

namespace
{
template <typename Ring>
void LogDeleted(Logger::SeverityLogger& Log, const char* What, const std::unique_ptr<Ring>& Deleted)
{
    if (!Deleted)
        return;
    const std::uint64_t Size = Deleted->GetCapacity();
    QEL_LOG(Log, DEBUG) << What << ": RingBufferSize: " << Size << " elements (" << Size * 8 << " bytes)";
}
}  // namespace

void CSignalData::DeleteValuesRingBuffer()
{
    std::unique_ptr<CRingBuffer<double>> Values;
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        Values.swap(m_ValuesBuffer);
    }
    LogDeleted(m_Log, "Delete values", Values);
}

void CSignalData::DeleteTimestampsRingBuffer()
{
    std::unique_ptr<CRingBuffer<double>> Seconds;
    std::unique_ptr<CRingBuffer<std::uint64_t>> Ntp;
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        Seconds.swap(m_TimestampsBuffer);
        Ntp.swap(m_NtpTimestampsBuffer);
    }
    LogDeleted(m_Log, "Delete timestamps", Seconds);
    LogDeleted(m_Log, "Delete timestamps", Ntp);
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

// The first sample of a stream takes the general step; after it, whole-unit ticks and remainders
// step the 64-bit part alone.
template <typename Stamp>
void CSignalData::GridTimestamps(std::uint32_t Records, Stamp* Out)
{
    const std::uint32_t Head = Count == 0 ? std::min<std::uint32_t>(Records, 1) : 0;
    StepGrid(Head, Out);
    if (HasWholeGrid())
        StepWholeGrid(Records - Head, Out + Head);
    else
        StepGrid(Records - Head, Out + Head);
}

bool CSignalData::HasRemainder() const
{
    return !Remainder.IsZero() && Samples != 0;
}

// Neither the tick nor the remainder carries a sub-fraction, so no step carries into Fixed.
bool CSignalData::HasWholeGrid() const
{
    return SampleTick.SubFraction == 0 && (!HasRemainder() || Remainder.SubFraction == 0);
}

template <typename Stamp>
void CSignalData::StepGrid(std::uint32_t Records, Stamp* Out)
{
    const bool AddRemainder = HasRemainder();
    const NtpTime Tick = SampleTick;
    const NtpTime Rest = Remainder;
    std::uint64_t Step = Count;
    std::uint64_t Phase = AddRemainder ? Step % Samples : 1;
    NtpTime Last = LastTimestamp;
    for (std::uint32_t Index = 0; Index < Records; ++Index)
    {
        Last = Step == 0 ? StartTime : AddTime(Last, Tick);
        if (AddRemainder)
        {
            if (Phase == 0)
                Last = AddTime(Last, Rest);
            if (++Phase == Samples)
                Phase = 0;
        }
        Store(Out[Index], Last.Fixed);
        ++Step;
    }
    LastTimestamp = Last;
    Count = Step;
}

// Count > 0: runs of whole ticks, the remainder added at the first sample of each group of Samples.
template <typename Stamp>
void CSignalData::StepWholeGrid(std::uint32_t Records, Stamp* Out)
{
    const std::uint64_t Tick = SampleTick.Fixed;
    std::uint64_t Fixed = LastTimestamp.Fixed;
    if (!HasRemainder())
        Fixed = FillGrid(Fixed, Tick, Records, Out);
    else
    {
        std::uint64_t Phase = Count % Samples;
        for (std::uint32_t Done = 0; Done < Records;)
        {
            if (Phase == 0)
                Fixed += Remainder.Fixed;
            const auto Run = static_cast<std::uint32_t>(std::min<std::uint64_t>(Records - Done, Samples - Phase));
            Fixed = FillGrid(Fixed, Tick, Run, Out + Done);
            Phase = (Phase + Run) % Samples;
            Done += Run;
        }
    }
    LastTimestamp.Fixed = Fixed;
    Count += Records;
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
    if (Steps == 0)
        return;
    const bool AddRemainder = HasRemainder();
    if (Count == 0)
    {
        LastTimestamp = AddRemainder ? StartTime + Remainder : StartTime;
        Count = 1;
        --Steps;
    }
    // Remainders fall on the steps whose count before the step is a multiple of Samples.
    const std::uint64_t Remainders = AddRemainder ? (Count + Steps - 1) / Samples - (Count - 1) / Samples : 0;
    LastTimestamp = LastTimestamp + SampleTick * Steps + Remainder * Remainders;
    Count += Steps;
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
    std::lock_guard<std::mutex> Lock(m_Mutex);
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
        const std::uint64_t Ticks = CountTicks(Time, LastTimestamp, SampleTick);
        const auto Steps = static_cast<std::uint32_t>(std::min<std::uint64_t>(Ticks, 0xFFFFFFFFu));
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

void CSignalData::ProcessCanRaw(const char* Data, std::uint32_t Size)
{
    const std::uint64_t HeaderEnd = m_TimeSize + 5;
    if (m_TimeSize < 8 || Size < HeaderEnd)
        return Warn(m_WarnedCanFrame, "CAN frame dropped: block shorter than its frame header");
    const auto Length = static_cast<std::uint8_t>(Data[m_TimeSize + 4]);
    const std::size_t Used = std::min<std::size_t>(Length, 8);
    if (Size < HeaderEnd + Used)
        return Warn(m_WarnedCanFrame, "CAN frame dropped: block shorter than its data length");

    const std::uint64_t Fixed = ReadField(Data, m_BigEndian) + Adjustment.Fixed;
    const double Time = FixedToSeconds(Fixed);
    const std::uint64_t HeaderBits = (std::uint64_t{Length} << 32) | ReadWord(Data + m_TimeSize, m_BigEndian);
    std::uint64_t DataBits = 0;
    unsigned char Bytes[8] = {};
    std::memcpy(Bytes, Data + HeaderEnd, Used);
    std::memcpy(&DataBits, Bytes, sizeof DataBits);
    QEL_LOG(m_Log, DEBUG) << " Timestamp: " << Hex16(CValueCodec::DoubleToBits(Time))
                          << " Header: " << Hex16(HeaderBits) << " Data: " << Hex16(DataBits);

    // The frame's time serves the group's has-data check and its first-timestamp filter.
    LastTimestamp = NtpTime{Fixed, 0};
    ++Count;
    if (!HasData)
        return;
    if ((RateFromStream || GroupsInUse) && (FirstTimestamp.Fixed == 0 || Fixed < FirstTimestamp.Fixed))
        return;
    const double Frame[3] = {Time, CValueCodec::BitsToDouble(HeaderBits), CValueCodec::BitsToDouble(DataBits)};
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_ValuesBuffer)
        m_ValuesBuffer->Write(Frame, 3);
}

std::uint32_t CSignalData::GetValuesFillLevel() const
{
    if (!HasData)
        return 0;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_ValuesBuffer ? m_ValuesBuffer->GetCount() : 0;
}

std::uint32_t CSignalData::GetTimestampsFillLevel() const
{
    if (!HasData)
        return 0;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_NtpTimestampsBuffer)
        return m_NtpTimestampsBuffer->GetCount();
    return m_TimestampsBuffer ? m_TimestampsBuffer->GetCount() : 0;
}

std::int32_t CSignalData::GetValuesPos() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_ValuesBuffer ? static_cast<std::int32_t>(m_ValuesBuffer->GetReadIndex()) : -1;
}

std::int32_t CSignalData::GetTimestampsPos() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_NtpTimestampsBuffer)
        return static_cast<std::int32_t>(m_NtpTimestampsBuffer->GetReadIndex());
    return m_TimestampsBuffer ? static_cast<std::int32_t>(m_TimestampsBuffer->GetReadIndex()) : -1;
}

EError CSignalData::ReadValues(double* Buffer, std::uint32_t Number, bool Partial, std::uint32_t& Read,
                               std::uint32_t Skip)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    const std::int32_t Result =
        m_ValuesBuffer ? m_ValuesBuffer->ReadEx(Buffer, Number, Partial, Skip) : CRingBuffer<double>::NoData;
    return ToError(Result, Read);
}

EError CSignalData::ReadTimestamps(double* Buffer, std::uint32_t Number, bool Partial, std::uint32_t& Read,
                                   std::uint32_t Skip)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    const std::int32_t Result =
        m_TimestampsBuffer ? m_TimestampsBuffer->ReadEx(Buffer, Number, Partial, Skip) : CRingBuffer<double>::NoData;
    return ToError(Result, Read);
}

EError CSignalData::ReadTimestampsNtp(std::uint64_t* Buffer, std::uint32_t Number, std::uint32_t& Read)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    const std::int32_t Result =
        m_NtpTimestampsBuffer ? m_NtpTimestampsBuffer->Read(Buffer, Number) : CRingBuffer<double>::NoData;
    return ToError(Result, Read);
}

template <typename Action>
void CSignalData::ForEachTimestampRing(Action&& Act)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_TimestampsBuffer)
        Act(*m_TimestampsBuffer);
    if (m_NtpTimestampsBuffer)
        Act(*m_NtpTimestampsBuffer);
}

void CSignalData::SkipValues(std::uint32_t Number)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_ValuesBuffer)
        m_ValuesBuffer->Skip(Number);
}

void CSignalData::SkipTimestamps(std::uint32_t Number)
{
    ForEachTimestampRing([&](auto& Ring) { Ring.Skip(Number); });
}

void CSignalData::UnreadValues(std::uint32_t Number)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_ValuesBuffer)
        m_ValuesBuffer->Unread(Number);
}

void CSignalData::UnreadTimestamps(std::uint32_t Number)
{
    ForEachTimestampRing([&](auto& Ring) { Ring.Unread(Number); });
}

void CSignalData::ResetValues()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_ValuesBuffer)
        m_ValuesBuffer->Reset();
}

void CSignalData::ResetTimestamps()
{
    ForEachTimestampRing([&](auto& Ring) { Ring.Reset(); });
}

std::int32_t CSignalData::FindTimestamp(double Time) const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_TimestampsBuffer ? m_TimestampsBuffer->FindNearest(Time) : -1;
}

std::int32_t CSignalData::FindTimestampNtp(std::uint64_t Time) const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_NtpTimestampsBuffer ? m_NtpTimestampsBuffer->FindNearest(Time) : -1;
}

void CSignalData::LogError(const std::string& Text)
{
    if (m_DataInterface)
        m_DataInterface->GetId();
    QEL_LOG(m_Log, ERROR) << Text;
}
}  // namespace Stream
