#include "core/Signal.h"

#include <cmath>

namespace Stream
{
namespace
{
constexpr double LegacyTicksPerSecond = 19200.0;
constexpr double LegacyTicksFactor = 223638.0;
// 2^64 as a double: quotients at or above it do not fit the key.
constexpr double KeyLimit = 18446744073709551616.0;
}  // namespace

std::uint64_t CSignal::GetSampleTick() const
{
    return RateKey(SampleRateFreq, SampleRateMultiplicator, QelTime);
}

std::string CSignal::GetErrorText() const
{
    return Stream::GetErrorText(ErrorCode.load());
}

double CSignal::RateKeyNumerator(std::uint64_t Multiplicator, bool QelTime)
{
    const double M = static_cast<double>(Multiplicator);
    if (QelTime)
        return (M * LegacyTicksPerSecond) * LegacyTicksFactor;
    return static_cast<double>(Multiplicator << 32);
}

std::uint64_t CSignal::RateKey(double Freq, std::uint64_t Multiplicator, bool QelTime)
{
    if (!(Freq > 0.0) || Multiplicator == 0)
        return 0;
    const double Key = RateKeyNumerator(Multiplicator, QelTime) / (static_cast<double>(Multiplicator) * Freq);
    if (!(Key < KeyLimit))
        return 0;
    return static_cast<std::uint64_t>(Key);
}

std::uint64_t CSignal::RateKeyRemainder(double Freq, std::uint64_t Multiplicator, bool QelTime)
{
    const std::uint64_t Key = RateKey(Freq, Multiplicator, QelTime);
    if (Key == 0)
        return 0;
    // A multiplier of up to 2^32 - 1 times a key of up to 2^64 needs more than 64 bits.
    const auto Whole = static_cast<unsigned __int128>(Multiplicator) * Key;
    const double Rest = RateKeyNumerator(Multiplicator, QelTime) / Freq - static_cast<double>(Whole);
    // Rounding may leave the difference a hair below zero.
    return Rest > 0.0 && Rest < KeyLimit ? static_cast<std::uint64_t>(Rest) : 0;
}
}  // namespace Stream
