#pragma once

#include <cstdint>
#include <cstring>

#include "base/ByteOrder.h"

namespace Stream
{
// Value type of a signal's records ("valueType" of the "data" message).
enum class EValueType : std::int32_t
{
    None = 0,
    U32 = 1,
    S32 = 2,
    U64 = 3,
    S64 = 4,
    Real32 = 5,
    Real64 = 6,
    CanRaw = 7
};

// Byte-level reading of record fields and the conversions between a value's raw bits and a
// double. A raw value holds the bits of its type; 32-bit types use the low half.
class CValueCodec
{
public:
    // Bytes per value of the type; 0 for CanRaw and None.
    static std::uint64_t GetSize(EValueType Type);
    static bool IsWide(EValueType Type) { return GetSize(Type) == 8; }

    // Raw bits of one value at Data.
    static std::uint64_t ReadRaw(EValueType Type, const char* Data, bool BigEndian);
    // The double a raw value stands for; CanRaw and None take the bits as a double's.
    static double ToDouble(EValueType Type, std::uint64_t Raw);
    // Raw form of X for the type, with the fixed results for values out of range; 0 for CanRaw
    // and None.
    static std::uint64_t Encode(EValueType Type, double X);
    // Doubles from Count values spaced Stride bytes apart.
    static void DecodeColumn(EValueType Type, bool BigEndian, const char* Data, std::uint64_t Stride,
                             std::uint32_t Count, double* Out);

    static double BitsToDouble(std::uint64_t Bits)
    {
        double Value;
        std::memcpy(&Value, &Bits, sizeof Value);
        return Value;
    }

    static std::uint64_t DoubleToBits(double Value)
    {
        std::uint64_t Bits;
        std::memcpy(&Bits, &Value, sizeof Bits);
        return Bits;
    }
};
}  // namespace Stream
