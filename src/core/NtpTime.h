#pragma once

#include <cstdint>

namespace Stream
{
// Device time: one unsigned 96-bit fixed-point count of seconds, Fixed * 2^32 + SubFraction.
struct NtpTime
{
    // 32.32 fixed point: whole seconds in the high half, units of 2^-32 s in the low half.
    std::uint64_t Fixed = 0;
    // Units of 2^-64 s below Fixed.
    std::uint32_t SubFraction = 0;

    static NtpTime FromSeconds(std::uint32_t Seconds);

    // Both parts are 0.
    bool IsZero() const { return Fixed == 0 && SubFraction == 0; }
    // High half of Fixed plus its low half times 2^-32; SubFraction is ignored.
    double ToSeconds() const;
    // The 64-bit form: Fixed; SubFraction is dropped.
    std::uint64_t ToNtp() const { return Fixed; }
};

// 96-bit arithmetic, wrapping at the widths of the fields.
NtpTime operator+(const NtpTime& Left, const NtpTime& Right);
NtpTime operator-(const NtpTime& Left, const NtpTime& Right);
// Product with a count; the result wraps modulo 2^96.
NtpTime operator*(const NtpTime& Time, std::uint64_t Count);

bool operator==(const NtpTime& Left, const NtpTime& Right);
bool operator!=(const NtpTime& Left, const NtpTime& Right);
bool operator<(const NtpTime& Left, const NtpTime& Right);
bool operator>(const NtpTime& Left, const NtpTime& Right);
bool operator<=(const NtpTime& Left, const NtpTime& Right);
bool operator>=(const NtpTime& Left, const NtpTime& Right);
}  // namespace Stream
