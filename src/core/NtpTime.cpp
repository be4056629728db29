/*
 * Hand-made carries and borrows between SubFraction and Fixed make the two fields behave as one
 * unsigned 96-bit number. The ordering operators all come down to operator>, and operator!= to
 * operator==, so a change to those two reaches every comparison.
 */
#include "core/NtpTime.h"

namespace Stream
{
NtpTime NtpTime::FromSeconds(std::uint32_t Seconds)
{
    // Widening comes first: a 32-bit value cannot be shifted by 32 bits.
    return NtpTime{static_cast<std::uint64_t>(Seconds) << 32, 0};
}

double NtpTime::ToSeconds() const
{
    const auto Whole = static_cast<std::uint32_t>(Fixed >> 32);
    const auto Fraction = static_cast<std::uint32_t>(Fixed);
    return static_cast<double>(Whole) + static_cast<double>(Fraction) / 4294967296.0;
}

NtpTime operator+(const NtpTime& Left, const NtpTime& Right)
{
    const std::uint32_t Sub = Left.SubFraction + Right.SubFraction;
    // An unsigned sum below one of its operands has wrapped: 0xFFFFFFFF + 2 gives 1, so 1 carries
    // into Fixed.
    const std::uint64_t Carry = Sub < Left.SubFraction ? 1 : 0;
    return NtpTime{Left.Fixed + Right.Fixed + Carry, Sub};
}

NtpTime operator-(const NtpTime& Left, const NtpTime& Right)
{
    const std::uint32_t Sub = Left.SubFraction - Right.SubFraction;
    // A difference above its minuend has wrapped: 1 - 2 gives 0xFFFFFFFF, so Fixed lends 1.
    const std::uint64_t Borrow = Sub > Left.SubFraction ? 1 : 0;
    return NtpTime{Left.Fixed - Right.Fixed - Borrow, Sub};
}

NtpTime operator*(const NtpTime& Time, std::uint64_t Count)
{
    // 64 by 32 bits needs up to 96. With SubFraction 2^31 and Count 4 the product is 2^33: High is
    // 2 and the new SubFraction 0.
    const unsigned __int128 Product = static_cast<unsigned __int128>(Count) * Time.SubFraction;
    const auto High = static_cast<std::uint64_t>(Product >> 32);
    return NtpTime{Count * Time.Fixed + High, static_cast<std::uint32_t>(Product)};
}

bool operator==(const NtpTime& Left, const NtpTime& Right)
{
    return Left.Fixed == Right.Fixed && Left.SubFraction == Right.SubFraction;
}

bool operator!=(const NtpTime& Left, const NtpTime& Right)
{
    return !(Left == Right);
}

bool operator>(const NtpTime& Left, const NtpTime& Right)
{
    if (Left.Fixed != Right.Fixed)
        return Left.Fixed > Right.Fixed;
    return Left.SubFraction > Right.SubFraction;
}

bool operator<(const NtpTime& Left, const NtpTime& Right)
{
    return Right > Left;
}

bool operator<=(const NtpTime& Left, const NtpTime& Right)
{
    return !(Left > Right);
}

bool operator>=(const NtpTime& Left, const NtpTime& Right)
{
    return !(Right > Left);
}
}  // namespace Stream
