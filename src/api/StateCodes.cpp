/*
 * Translates the internal device state into the numbers of the state exports, with a finer variant
 * that falls back on the coarse one.
 */
#include "api/StateCodes.h"

#include "core/Device.h"

namespace Stream::Export
{
namespace
{
constexpr int kIdle = -5;
constexpr int kOther = 0;
constexpr int kPrepared = 1;
constexpr int kMeasuring = 2;
constexpr int kProviding = 3;
constexpr int kSynchronized = 4;
constexpr int kInError = -2;
}  // namespace

int StateCode(std::int32_t State)
{
    switch (State)
    {
    case Idle:
        return kIdle;
    // All three give 2 here; ExtendedStateCode catches Providing and Synchronized before they get
    // this far.
    case Running:
    case Providing:
    case Synchronized:
        return kMeasuring;
    case Error:
        return kInError;
    case StartPrepared:
    case StopPrepared:
        return kPrepared;
    // Initialized ends up here as well.
    default:
        return kOther;
    }
}

int ExtendedStateCode(std::int32_t State)
{
    switch (State)
    {
    case Providing:
        return kProviding;
    case Synchronized:
        return kSynchronized;
    default:
        return StateCode(State);
    }
}
}  // namespace Stream::Export
