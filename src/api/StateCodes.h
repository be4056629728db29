#pragma once

// The device state word as the state exports report it.

#include <cstdint>

namespace Stream::Export
{
// -5 Idle, 0 Initialized, 1 start or stop prepared, 2 measuring, -2 Error; other values 0.
int StateCode(std::int32_t State);
// As StateCode, but Providing 3 and Synchronized 4.
int ExtendedStateCode(std::int32_t State);
}  // namespace Stream::Export
