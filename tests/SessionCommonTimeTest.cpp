// The session's common time is read by the synchronisation of every triggered device, on the
// worker threads, from the data objects of the session's other triggered devices.

#include <gtest/gtest.h>

#include "base/Error.h"
#include "core/Device.h"
#include "qel_stream.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CSimulatedSession;

void StartTriggered(CSimulatedSession& Session, int DevId)
{
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 1, "Connector2.Current"), 0);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), DevId, 1, 0), 0);
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Providing)) << Session.State(DevId);
}

TEST(SessionCommonTimeTest, ReconnectOfATriggeredDeviceLeavesTheOtherProviding)
{
    CSimulatedSession First;
    // The second simulator serves a second device of the same session.
    CSimulatedSession Second(CSimulatedSession::DefaultConfig(), First.SesId());
    ASSERT_EQ(QEL_Stream_EnableSessionUseDataRateGroups(First.SesId()), 0);
    ASSERT_TRUE(First.ConnectInitialized(1));
    ASSERT_TRUE(Second.ConnectInitialized(2));
    StartTriggered(First, 1);
    StartTriggered(Second, 2);

    for (int Round = 0; Round < 5; ++Round)
    {
        // A device in Error keeps its signals and its trigger until it is reconnected.
        Second.Simulator().ResetDataConnections();
        ASSERT_TRUE(Second.WaitForState(2, Stream::Error));
        ASSERT_EQ(QEL_Stream_ReconnectSessionDevice(Second.SesId(), 2), 0);
        ASSERT_TRUE(Second.WaitForState(2, Stream::Initialized));
        StartTriggered(Second, 2);
    }
    EXPECT_EQ(First.State(1), Stream::Providing);
    EXPECT_EQ(First.ErrorCode(1), Stream::Ok);
}
}  // namespace
