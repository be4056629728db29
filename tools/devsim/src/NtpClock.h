#pragma once

#include <cstdint>

namespace devsim
{
// Current wall-clock time in the NTP layout: seconds since 1900 in the high 32 bits, the
// fraction in units of 2^-32 s in the low 32 bits.
std::uint64_t NtpNow();
}  // namespace devsim
