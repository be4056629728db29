// State and error exports of one device, driven through the C interface against the simulated device.
#include "qel_stream.h"
#include "support/HostSession.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kSession = 3;
constexpr int kDevice = 1;
constexpr int kUnknownId = -3;
constexpr int kIdle = -5;
constexpr int kInitialized = 0;
constexpr int kPrepared = 1;
constexpr int kMeasuring = 2;
constexpr int kInError = -2;
// Return code of internal error 22, the expired deadline.
constexpr int kDeadlineExpired = 9;

devsim::DeviceConfig OneSignal()
{
    devsim::DeviceConfig config;
    devsim::SignalConfig signal;
    signal.Path = "ai/0";
    signal.Rate = 100.0;
    config.Signals.push_back(signal);
    return config;
}

void StartOneSignal(unsigned TimeoutMs)
{
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, 0, "ai/0"), 0);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(kSession, kDevice, 0, TimeoutMs), 0);
}

TEST(StatusExportsTest, UnknownSessionOrDeviceGivesUnknownId)
{
    qeltest::CHostSession sim(OneSignal(), kSession);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceState(kSession + 1, kDevice), kUnknownId);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession + 1, kDevice), kUnknownId);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceState(kSession, kDevice), kUnknownId);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), kUnknownId);
    // The twins act on session 0, which does not exist here.
    EXPECT_EQ(QEL_Stream_GetDeviceState(kDevice), kUnknownId);
    EXPECT_EQ(QEL_Stream_GetDeviceError(kDevice), kUnknownId);
}

TEST(StatusExportsTest, DeviceWithoutInitIsIdleUntilItsConnectDeadlineExpires)
{
    devsim::DeviceConfig config = OneSignal();
    config.SendStreamMeta = false;
    qeltest::CHostSession sim(config, kSession);
    ASSERT_EQ(sim.Connect(kDevice, 1000), 0);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceState(kSession, kDevice), kIdle);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
    ASSERT_TRUE(sim.WaitForStateCode(kDevice, kInError));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), kDeadlineExpired);
}

TEST(StatusExportsTest, StartWithoutSubscribeAnswerIsPreparedThenFails)
{
    qeltest::CHostSession sim(OneSignal(), kSession);
    devsim::CommandReply silent = devsim::CommandReply::NoAnswer();
    silent.Method = ".subscribe";
    sim.Simulator().PushReply(silent);
    ASSERT_TRUE(sim.ConnectInitialized(kDevice));
    StartOneSignal(1000);
    ASSERT_TRUE(sim.WaitForStateCode(kDevice, kPrepared));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
    ASSERT_TRUE(sim.WaitForStateCode(kDevice, kInError));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), kDeadlineExpired);
}

TEST(StatusExportsTest, MeasurementRunsAndStopsWithoutError)
{
    qeltest::CHostSession sim(OneSignal(), kSession);
    ASSERT_TRUE(sim.ConnectInitialized(kDevice));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceState(kSession, kDevice), kInitialized);
    StartOneSignal(10000);
    ASSERT_TRUE(sim.WaitForStateCode(kDevice, kMeasuring));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
    ASSERT_EQ(QEL_Stream_StopSessionDevice(kSession, kDevice), 0);
    ASSERT_TRUE(sim.WaitForStateCode(kDevice, kInitialized));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
}

TEST(StatusExportsTest, TwinsReportTheDeviceOfSessionZero)
{
    qeltest::CHostSession sim(OneSignal(), 0);
    ASSERT_TRUE(sim.ConnectInitialized(kDevice));
    EXPECT_EQ(QEL_Stream_GetDeviceState(kDevice), kInitialized);
    EXPECT_EQ(QEL_Stream_GetDeviceError(kDevice), 0);
}
}  // namespace
