// The codes and texts that the state exports report for every value of the state word.
#include <cstdint>

#include <gtest/gtest.h>

#include "api/StateCodes.h"
#include "core/Device.h"

namespace
{
// One row ties a raw state word to the plain code, the extended code and the text that must be
// reported for it.
struct StateCase
{
    std::int32_t State;
    int Code;
    int Extended;
    const char* Text;
};

// The two codes differ just for Providing and Synchronized: both give plain code 2, but 3 and 4 as
// extended codes. The bare numbers 2, 10 and -1 must fall back to codes 0 and "Unknown state", and
// Disconnecting gives the same answer.
const StateCase StateCases[] = {
    {Stream::Idle, -5, -5, "Idle state"},
    {Stream::Initialized, 0, 0, "Initialized for measurement - no signal registered"},
    {2, 0, 0, "Unknown state"},
    {Stream::Running, 2, 2, "Measurement is running - all signals registered"},
    {Stream::Providing, 2, 3, "Measurement is running - all signals providing data without common timestamps"},
    {Stream::Synchronized, 2, 4, "Measurement is running - all signals providing data with common timestamps"},
    {Stream::Error, -2, -2, "Error state"},
    {Stream::Disconnecting, 0, 0, "Unknown state"},
    {Stream::StartPrepared, 1, 1, "Prepared for start measurement - subscribe command is pending"},
    {Stream::StopPrepared, 1, 1, "Prepared for stop measurement - unsubscribe command is pending"},
    {10, 0, 0, "Unknown state"},
    {-1, 0, 0, "Unknown state"},
};

TEST(StateCodesTest, EveryStateValueHasItsCodesAndText)
{
    for (const StateCase& Case : StateCases)
    {
        // The loop goes on after a failed EXPECT, so the trace is needed to tell which state word
        // failed.
        SCOPED_TRACE(Case.State);
        EXPECT_EQ(Stream::Export::StateCode(Case.State), Case.Code);
        EXPECT_EQ(Stream::Export::ExtendedStateCode(Case.State), Case.Extended);
        EXPECT_EQ(Stream::CDevice::GetStateText(Case.State), Case.Text);
    }
}
}  // namespace
