#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

namespace qeltest
{
// A loopback address of this process's own, 127.x.y.z from its pid and never 127.0.0.1: a simulator
// there on a fixed port meets neither other programs nor tests that run at the same time.
inline std::string OwnLoopbackAddress()
{
    const auto Pid = static_cast<std::uint32_t>(getpid());
    return "127." + std::to_string(1 + (Pid >> 16) % 254) + "." + std::to_string((Pid >> 8) & 0xFFU) + "." +
           std::to_string(Pid & 0xFFU);
}
}  // namespace qeltest
