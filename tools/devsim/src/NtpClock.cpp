/*
 * Converts the system clock to 32.32 fixed-point NTP time.
 */
#include "NtpClock.h"

#include <chrono>

namespace devsim
{
namespace
{
constexpr std::uint64_t UnixToNtpSeconds = 2208988800ULL;
}

std::uint64_t NtpNow()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
    const std::uint64_t seconds = static_cast<std::uint64_t>(nanos / 1000000000) + UnixToNtpSeconds;
    // The shifted value stays below 10^9 * 2^32, about 4.3e18, so it fits in 64 bits. Half a
    // second gives 0x80000000.
    const std::uint64_t fraction = (static_cast<std::uint64_t>(nanos % 1000000000) << 32) / 1000000000ULL;
    return (seconds << 32) | fraction;
}
}  // namespace devsim
