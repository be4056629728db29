/*
 * Turns sample indexes into the binary payload of measurement blocks. Encode grows the output by
 * PayloadSize, then picks byte order, value type and value source once per block, so that the
 * inner loops in PutRecords make none of these choices per sample. The size methods and the
 * writing code describe the same layout and must change together, since the writers advance a bare
 * pointer without checking bounds. CAN frames take their own path and ignore the configured
 * layout.
 */
#include "RecordEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <boost/endian/conversion.hpp>

#include "devsim/Framing.h"

namespace devsim
{
namespace
{
constexpr std::size_t ExtendedHeaderSize = 8;
// 2^63 is exact as a double, while the largest int64 is not, so the range checks compare against
// this value.
constexpr double TwoPow63 = 9223372036854775808.0;

// Rounds toward zero into the signed 64-bit range; NaN gives 0.
std::int64_t ToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= TwoPow63)
        return std::numeric_limits<std::int64_t>::max();
    // Uses < because -2^63 itself still fits.
    if (value < -TwoPow63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Doubles from 2^63 up are moved down by 2^63 for the cast and back up as integers, and from 2^64
// up they give the maximum. Negative values wrap through the signed conversion, so -1 becomes all
// one bits; NaN fails the comparison and ends as 0.
std::uint64_t ToUInt64(double value)
{
    if (value >= TwoPow63)
        return value >= 2.0 * TwoPow63 ? std::numeric_limits<std::uint64_t>::max()
                                       : static_cast<std::uint64_t>(value - TwoPow63) + (1ULL << 63);
    return static_cast<std::uint64_t>(ToInt64(value));
}

// Copies the bytes with memcpy, since reading a float through an integer pointer would break the
// aliasing rules.
template <typename To, typename From>
To BitsOf(From from)
{
    static_assert(sizeof(To) == sizeof(From), "sizes differ");
    To to;
    std::memcpy(&to, &from, sizeof(to));
    return to;
}

// Writes one 32-bit word in the given byte order and returns the byte after it.
template <ByteOrder Order>
char* Put32(std::uint32_t word, char* at)
{
    const std::uint32_t ordered =
        Order == ByteOrder::Big ? boost::endian::native_to_big(word) : boost::endian::native_to_little(word);
    std::memcpy(at, &ordered, sizeof(ordered));
    return at + sizeof(ordered);
}

// Two 32-bit words, the high one first, each in the given byte order.
template <ByteOrder Order>
char* Put64(std::uint64_t value, char* at)
{
    // The inner call runs first and returns the position for the low word. In little-endian order
    // 0x0102030405060708 therefore becomes 04 03 02 01 08 07 06 05, which is not a plain
    // little-endian 64-bit number.
    return Put32<Order>(static_cast<std::uint32_t>(value), Put32<Order>(static_cast<std::uint32_t>(value >> 32), at));
}

template <ValueType Type, ByteOrder Order>
char* PutValue(double value, char* at)
{
    // Signed and unsigned 32-bit values share the same bits, and only the low 32 are kept: -1
    // gives 0xFFFFFFFF and 4294967301 gives 5.
    if constexpr (Type == ValueType::U32 || Type == ValueType::S32)
        return Put32<Order>(static_cast<std::uint32_t>(ToInt64(value)), at);
    else if constexpr (Type == ValueType::U64)
        return Put64<Order>(ToUInt64(value), at);
    else if constexpr (Type == ValueType::S64)
        return Put64<Order>(static_cast<std::uint64_t>(ToInt64(value)), at);
    else if constexpr (Type == ValueType::Real32)
        return Put32<Order>(BitsOf<std::uint32_t>(static_cast<float>(value)), at);
    else
        return Put64<Order>(BitsOf<std::uint64_t>(value), at);
}

// Records of samples first .. first + count - 1 in one layout; a tight loop per value type and byte order.
template <ValueType Type, ByteOrder Order, typename ValueOf>
void PutRecords(Pattern layout, std::uint64_t first, std::uint32_t count, std::uint64_t start, const SampleClock& clock,
                const ValueOf& valueOf, char* at)
{
    const std::uint64_t end = first + count;
    // TB puts one time, that of the first sample, before all values. TV repeats a time before each
    // value, and V writes none.
    if (layout == Pattern::TB)
        at = Put64<Order>(start + clock.Offset(first), at);
    if (layout == Pattern::TV)
        for (std::uint64_t k = first; k < end; ++k)
            at = PutValue<Type, Order>(valueOf(k), Put64<Order>(start + clock.Offset(k), at));
    else
        for (std::uint64_t k = first; k < end; ++k)
            at = PutValue<Type, Order>(valueOf(k), at);
}

double IndexValue(std::uint64_t k)
{
    return static_cast<double>(k);
}
}  // namespace

RecordEncoder::RecordEncoder(const SignalConfig& config) : m_Config(config)
{
}

std::size_t RecordEncoder::ValueSize() const
{
    switch (m_Config.Type)
    {
    case ValueType::U32:
    case ValueType::S32:
    case ValueType::Real32:
        return 4;
    case ValueType::U64:
    case ValueType::S64:
    case ValueType::Real64:
        return 8;
    case ValueType::CanRaw:
        return 0;
    }
    return 0;
}

// Only TB has bytes that belong to the block rather than to a record. They count even for zero
// records, matching PutRecords, which writes the time before its loop.
std::size_t RecordEncoder::HeaderSize() const
{
    return m_Config.Type != ValueType::CanRaw && m_Config.Layout == Pattern::TB ? TimeSize : 0;
}

std::size_t RecordEncoder::RecordSize() const
{
    // Time, a 4-byte CAN header, a length byte and the data: 8 data bytes make a 21-byte record.
    if (m_Config.Type == ValueType::CanRaw)
        return TimeSize + 5 + m_Config.CanDataLength;
    return m_Config.Layout == Pattern::TV ? TimeSize + ValueSize() : ValueSize();
}

// Leaves room in the receive buffer for the extended header and, with TB, the leading time. The
// division rounds down, so no record is cut. A CAN signal sends one frame per block.
std::uint32_t RecordEncoder::MaxRecordsPerBlock() const
{
    if (m_Config.Type == ValueType::CanRaw)
        return 1;
    return static_cast<std::uint32_t>((ReceiveBufferSize - ExtendedHeaderSize - HeaderSize()) / RecordSize());
}

std::size_t RecordEncoder::PayloadSize(std::uint32_t count) const
{
    return HeaderSize() + count * RecordSize();
}

// Sizes `out` once, then writes the records in place.
void RecordEncoder::Encode(std::uint64_t first, std::uint32_t count, std::uint64_t start, const SampleClock& clock,
                           std::string& out) const
{
    // Appends after what `out` already holds. The pointer is taken after resize, which may move
    // the buffer.
    const std::size_t begin = out.size();
    out.resize(begin + PayloadSize(count));
    char* const at = out.data() + begin;
    if (m_Config.Order == ByteOrder::Big)
        EncodeIn<ByteOrder::Big>(first, count, start, clock, at);
    else
        EncodeIn<ByteOrder::Little>(first, count, start, clock, at);
}

template <ByteOrder Order>
void RecordEncoder::EncodeIn(std::uint64_t first, std::uint32_t count, std::uint64_t start, const SampleClock& clock,
                             char* at) const
{
    switch (m_Config.Type)
    {
    case ValueType::U32:
        return EncodeRecords<ValueType::U32, Order>(first, count, start, clock, at);
    case ValueType::S32:
        return EncodeRecords<ValueType::S32, Order>(first, count, start, clock, at);
    case ValueType::U64:
        return EncodeRecords<ValueType::U64, Order>(first, count, start, clock, at);
    case ValueType::S64:
        return EncodeRecords<ValueType::S64, Order>(first, count, start, clock, at);
    case ValueType::Real32:
        return EncodeRecords<ValueType::Real32, Order>(first, count, start, clock, at);
    case ValueType::Real64:
        return EncodeRecords<ValueType::Real64, Order>(first, count, start, clock, at);
    case ValueType::CanRaw:
        for (std::uint64_t k = first; k < first + count; ++k)
            at = PutCanFrame<Order>(k, start + clock.Offset(k), at);
        return;
    }
}

template <ValueType Type, ByteOrder Order>
void RecordEncoder::EncodeRecords(std::uint64_t first, std::uint32_t count, std::uint64_t start,
                                  const SampleClock& clock, char* at) const
{
    // Without a configured function each sample's value is its own index. Testing here, once per
    // block, keeps the test out of the loop.
    if (m_Config.Value)
        PutRecords<Type, Order>(m_Config.Layout, first, count, start, clock, m_Config.Value, at);
    else
        PutRecords<Type, Order>(m_Config.Layout, first, count, start, clock, IndexValue, at);
}

double RecordEncoder::ValueOf(std::uint64_t k) const
{
    return m_Config.Value ? m_Config.Value(k) : IndexValue(k);
}

// Time, CAN header (the sample index), length byte, then the data bytes: the value's 64 bits,
// lowest byte first, repeated as far as the length asks.
template <ByteOrder Order>
char* RecordEncoder::PutCanFrame(std::uint64_t k, std::uint64_t time, char* at) const
{
    // Only the low 32 bits of the index fit the CAN header, so it wraps after 2^32 frames.
    at = Put32<Order>(static_cast<std::uint32_t>(k), Put64<Order>(time, at));
    *at++ = static_cast<char>(m_Config.CanDataLength);
    const std::uint64_t data = ToUInt64(ValueOf(k));
    // Index 258 with the default value and length 2 gives the bytes 02 01. i % 8 keeps the shift
    // below 64, so with length 10 the last two bytes repeat the first two.
    for (unsigned i = 0; i < m_Config.CanDataLength; ++i)
        *at++ = static_cast<char>(data >> (8 * (i % 8)));
    return at;
}
}  // namespace devsim
