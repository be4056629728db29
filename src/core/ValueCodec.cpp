#include "core/ValueCodec.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "core/FixedPointTime.h"

namespace Stream
{
namespace
{
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;
// Half a unit in the last place of FLT_MAX: from here on a double rounds to infinity.
constexpr double kFloatOverflow = static_cast<double>(FLT_MAX) + 10141204801825835211973625643008.0;

bool FitsInt64(double X)
{
    return X >= -kTwo63 && X < kTwo63;
}

std::int64_t TruncateInt64(double X)
{
    return FitsInt64(X) ? static_cast<std::int64_t>(X) : std::numeric_limits<std::int64_t>::min();
}

std::int32_t TruncateInt32(double X)
{
    return (X > -2147483649.0 && X < 2147483648.0) ? static_cast<std::int32_t>(X)
                                                   : std::numeric_limits<std::int32_t>::min();
}

std::uint64_t EncodeU64(double X)
{
    if (FitsInt64(X))
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(X));
    if (X >= kTwo63 && X < kTwo64)
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(X - kTwo63)) + (std::uint64_t{1} << 63);
    return std::uint64_t{1} << 63;
}

// Rounds to single precision as the hardware does, without converting a value out of range.
float RoundToFloat(double X)
{
    if (std::isnan(X))
        return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(X) <= FLT_MAX)
        return static_cast<float>(X);
    const float Limit = std::fabs(X) < kFloatOverflow ? FLT_MAX : std::numeric_limits<float>::infinity();
    return X < 0 ? -Limit : Limit;
}

template <typename T>
T FromBits(std::uint32_t Bits)
{
    T Value;
    std::memcpy(&Value, &Bits, sizeof Value);
    return Value;
}

template <EValueType Type, bool BigEndian>
double DecodeOne(const char* Data)
{
    if constexpr (Type == EValueType::U32)
        return ExactDouble32(ReadWord(Data, BigEndian));
    else if constexpr (Type == EValueType::S32)
        return static_cast<std::int32_t>(ReadWord(Data, BigEndian));
    else if constexpr (Type == EValueType::U64)
        return static_cast<double>(ReadField(Data, BigEndian));
    else if constexpr (Type == EValueType::S64)
        return static_cast<double>(static_cast<std::int64_t>(ReadField(Data, BigEndian)));
    else if constexpr (Type == EValueType::Real32)
        return FromBits<float>(ReadWord(Data, BigEndian));
    else
        return CValueCodec::BitsToDouble(ReadField(Data, BigEndian));
}

template <EValueType Type, bool BigEndian>
void DecodeLoop(const char* Data, std::uint64_t Stride, std::uint32_t Count, double* Out)
{
    // Records of the value alone get a loop of constant stride, which the compiler vectorises.
    constexpr std::uint64_t Size =
        Type == EValueType::U32 || Type == EValueType::S32 || Type == EValueType::Real32 ? 4 : 8;
    if (Stride == Size)
        for (std::uint32_t Index = 0; Index < Count; ++Index)
            Out[Index] = DecodeOne<Type, BigEndian>(Data + Index * Size);
    else
        for (std::uint32_t Index = 0; Index < Count; ++Index, Data += Stride)
            Out[Index] = DecodeOne<Type, BigEndian>(Data);
}

template <EValueType Type>
void DecodeLoop(bool BigEndian, const char* Data, std::uint64_t Stride, std::uint32_t Count, double* Out)
{
    if (BigEndian)
        DecodeLoop<Type, true>(Data, Stride, Count, Out);
    else
        DecodeLoop<Type, false>(Data, Stride, Count, Out);
}
}  // namespace

std::uint64_t CValueCodec::GetSize(EValueType Type)
{
    switch (Type)
    {
    case EValueType::U32:
    case EValueType::S32:
    case EValueType::Real32:
        return 4;
    case EValueType::U64:
    case EValueType::S64:
    case EValueType::Real64:
        return 8;
    default:
        return 0;
    }
}

std::uint64_t CValueCodec::ReadRaw(EValueType Type, const char* Data, bool BigEndian)
{
    return IsWide(Type) ? ReadField(Data, BigEndian) : ReadWord(Data, BigEndian);
}

double CValueCodec::ToDouble(EValueType Type, std::uint64_t Raw)
{
    const auto Low = static_cast<std::uint32_t>(Raw);
    switch (Type)
    {
    case EValueType::U32:
        return Low;
    case EValueType::S32:
        return static_cast<std::int32_t>(Low);
    case EValueType::U64:
        return static_cast<double>(Raw);
    case EValueType::S64:
        return static_cast<double>(static_cast<std::int64_t>(Raw));
    case EValueType::Real32:
        return FromBits<float>(Low);
    default:
        return BitsToDouble(Raw);
    }
}

std::uint64_t CValueCodec::Encode(EValueType Type, double X)
{
    switch (Type)
    {
    case EValueType::U32:
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(TruncateInt64(X)));
    case EValueType::S32:
        return static_cast<std::uint32_t>(TruncateInt32(X));
    case EValueType::U64:
        return EncodeU64(X);
    case EValueType::S64:
        return static_cast<std::uint64_t>(TruncateInt64(X));
    case EValueType::Real32:
    {
        const float Single = RoundToFloat(X);
        std::uint32_t Bits;
        std::memcpy(&Bits, &Single, sizeof Bits);
        return Bits;
    }
    case EValueType::Real64:
        return DoubleToBits(X);
    default:
        return 0;
    }
}

void CValueCodec::DecodeColumn(EValueType Type, bool BigEndian, const char* Data, std::uint64_t Stride,
                               std::uint32_t Count, double* Out)
{
    switch (Type)
    {
    case EValueType::U32:
        return DecodeLoop<EValueType::U32>(BigEndian, Data, Stride, Count, Out);
    case EValueType::S32:
        return DecodeLoop<EValueType::S32>(BigEndian, Data, Stride, Count, Out);
    case EValueType::U64:
        return DecodeLoop<EValueType::U64>(BigEndian, Data, Stride, Count, Out);
    case EValueType::S64:
        return DecodeLoop<EValueType::S64>(BigEndian, Data, Stride, Count, Out);
    case EValueType::Real32:
        return DecodeLoop<EValueType::Real32>(BigEndian, Data, Stride, Count, Out);
    case EValueType::Real64:
        return DecodeLoop<EValueType::Real64>(BigEndian, Data, Stride, Count, Out);
    default:
        return;
    }
}
}  // namespace Stream
