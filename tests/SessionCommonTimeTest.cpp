// The session's common time is read by the synchronisation of every device of the session, on
// the worker threads, from the data objects of the session's triggered devices.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "base/Error.h"
#include "core/Device.h"
#include "core/Signal.h"
#include "core/SignalData.h"
#include "devsim/SignalConfig.h"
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

TEST(SessionCommonTimeTest, GridOfAnUntriggeredDeviceFollowsTheTriggeredDevicesTime)
{
    CSimulatedSession Triggered;
    // One timestamped signal without a rate of its own in the stream: a 50 Hz group without a
    // synchronous member, put on its grid up to the common time.
    devsim::DeviceConfig Config = CSimulatedSession::DefaultConfig();
    devsim::SignalConfig Asynchronous;
    Asynchronous.Path = "Async.V";
    Asynchronous.Rate = 50.0;
    Asynchronous.Layout = devsim::Pattern::TV;
    Asynchronous.AnnounceRate = false;
    Config.Signals = {Asynchronous};
    CSimulatedSession Untriggered(Config, Triggered.SesId());
    const int Ses = Triggered.SesId();
    ASSERT_EQ(QEL_Stream_EnableSessionUseDataRateGroups(Ses), 0);
    // The triggered device's timestamps run 20 s ahead of the other device's clock.
    ASSERT_EQ(QEL_Stream_SetSessionTimestampAdjustment(Ses, 20), 0);
    ASSERT_TRUE(Triggered.ConnectInitialized(1));
    ASSERT_EQ(QEL_Stream_SetSessionTimestampAdjustment(Ses, 0), 0);
    ASSERT_TRUE(Untriggered.ConnectInitialized(2));
    StartTriggered(Triggered, 1);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses, 2, 0, "Async.V", 50.0, false), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses, 2, 1, "", 50.0, true), 0);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses, 2, 0, 0), 0);
    ASSERT_TRUE(Untriggered.WaitForState(2, Stream::Providing)) << Untriggered.State(2);

    const auto Stamps = Untriggered.Device(2)->FindGroupTimestampSignal(50.0)->SignalData.Get();
    ASSERT_TRUE(qeltest::WaitUntil([&] { return Stamps->GetTimestampsFillLevel() > 0; }));
    std::vector<double> Times(Stamps->GetTimestampsFillLevel());
    std::uint32_t Read = 0;
    ASSERT_EQ(Stamps->ReadTimestamps(Times.data(), static_cast<std::uint32_t>(Times.size()), true, Read, 0),
              Stream::Ok);
    ASSERT_GT(Read, 0u);
    // The grid has reached the time of the triggered device, not the untriggered one's own.
    EXPECT_GT(Times[Read - 1] + 1.0, Triggered.Device(1)->GetFirstCommonTimestamp());
}
}  // namespace
