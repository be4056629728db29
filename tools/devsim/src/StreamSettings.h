#pragma once

#include <cstdint>

namespace devsim
{
// What tests change while the device runs; read and written on the I/O thread only.
struct StreamSettings
{
    bool Silent = false;
    std::uint32_t FillLevel = 0;
};
}  // namespace devsim
