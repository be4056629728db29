#include "core/SignalData.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "core/FixedPointTime.h"
#include "core/TimeObject.h"

namespace Stream
{
namespace
{
constexpr double kQelTimeUnits = 19200.0 * 223638.0;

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
    // Samples (up to 2^32 - 1 from a configuration file) whole ticks may pass 64 bits.
    const unsigned __int128 Span = static_cast<unsigned __int128>(Samples) * Tick + Remainder.Fixed;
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
}  // namespace Stream
