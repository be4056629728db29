#include "RecordEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "devsim/Framing.h"

namespace devsim
{
namespace
{
constexpr std::size_t ExtendedHeaderSize = 8;
constexpr double TwoPow63 = 9223372036854775808.0;

// Rounds toward zero into the signed 64-bit range; NaN gives 0.
std::int64_t ToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= TwoPow63)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -TwoPow63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::uint64_t ToUInt64(double value)
{
    if (value >= TwoPow63)
        return value >= 2.0 * TwoPow63 ? std::numeric_limits<std::uint64_t>::max()
                                       : static_cast<std::uint64_t>(value - TwoPow63) + (1ULL << 63);
    return static_cast<std::uint64_t>(ToInt64(value));
}

template <typename To, typename From>
To BitsOf(From from)
{
    static_assert(sizeof(To) == sizeof(From), "sizes differ");
    To to;
    std::memcpy(&to, &from, sizeof(to));
    return to;
}
}  // namespace

RecordEncoder::RecordEncoder(const SignalConfig& config)
    : m_Config(config)
{
}

std::size_t RecordEncoder::ValueSize() const
{
    switch (m_Config.Type)
    {
    case ValueType::U32:
    case ValueType::S32:
    case ValueType::Real32: return 4;
    case ValueType::U64:
    case ValueType::S64:
    case ValueType::Real64: return 8;
    case ValueType::CanRaw: return 0;
    }
    return 0;
}

std::size_t RecordEncoder::HeaderSize() const
{
    return m_Config.Type != ValueType::CanRaw && m_Config.Layout == Pattern::TB ? TimeSize : 0;
}

std::size_t RecordEncoder::RecordSize() const
{
    if (m_Config.Type == ValueType::CanRaw)
        return TimeSize + 5 + m_Config.CanDataLength;
    return m_Config.Layout == Pattern::TV ? TimeSize + ValueSize() : ValueSize();
}

std::uint32_t RecordEncoder::MaxRecordsPerBlock() const
{
    if (m_Config.Type == ValueType::CanRaw)
        return 1;
    return static_cast<std::uint32_t>((ReceiveBufferSize - ExtendedHeaderSize - HeaderSize()) / RecordSize());
}

void RecordEncoder::Encode(std::uint64_t first, std::uint32_t count, std::uint64_t start, const SampleClock& clock,
                           std::string& out) const
{
    if (m_Config.Type == ValueType::CanRaw)
    {
        for (std::uint64_t k = first; k < first + count; ++k)
            PutCanFrame(k, start + clock.Offset(k), out);
        return;
    }
    if (m_Config.Layout == Pattern::TB)
        Put64(start + clock.Offset(first), out);
    for (std::uint64_t k = first; k < first + count; ++k)
    {
        if (m_Config.Layout == Pattern::TV)
            Put64(start + clock.Offset(k), out);
        PutValue(ValueOf(k), out);
    }
}

double RecordEncoder::ValueOf(std::uint64_t k) const
{
    return m_Config.Value ? m_Config.Value(k) : static_cast<double>(k);
}

void RecordEncoder::Put32(std::uint32_t word, std::string& out) const
{
    const bool big = m_Config.Order == ByteOrder::Big;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(word >> (big ? 24 - 8 * i : 8 * i)));
}

// Two 32-bit words, the high one first, each in the signal's byte order.
void RecordEncoder::Put64(std::uint64_t value, std::string& out) const
{
    Put32(static_cast<std::uint32_t>(value >> 32), out);
    Put32(static_cast<std::uint32_t>(value), out);
}

void RecordEncoder::PutValue(double value, std::string& out) const
{
    switch (m_Config.Type)
    {
    case ValueType::U32:
    case ValueType::S32: Put32(static_cast<std::uint32_t>(ToInt64(value)), out); break;
    case ValueType::U64: Put64(ToUInt64(value), out); break;
    case ValueType::S64: Put64(static_cast<std::uint64_t>(ToInt64(value)), out); break;
    case ValueType::Real32: Put32(BitsOf<std::uint32_t>(static_cast<float>(value)), out); break;
    case ValueType::Real64: Put64(BitsOf<std::uint64_t>(value), out); break;
    case ValueType::CanRaw: break;
    }
}

// Time, CAN header (the sample index), length byte, then the data bytes: the value's 64 bits,
// lowest byte first, repeated as far as the length asks.
void RecordEncoder::PutCanFrame(std::uint64_t k, std::uint64_t time, std::string& out) const
{
    Put64(time, out);
    Put32(static_cast<std::uint32_t>(k), out);
    out.push_back(static_cast<char>(m_Config.CanDataLength));
    const std::uint64_t data = ToUInt64(ValueOf(k));
    for (unsigned i = 0; i < m_Config.CanDataLength; ++i)
        out.push_back(static_cast<char>(data >> (8 * (i % 8))));
}
}  // namespace devsim
