// State and error exports of one device, driven through the C interface against the simulated device.
#include <qel_stream.h>

#include "devsim/Device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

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

// Polls the state export until it reports State; false after 10 s.
bool WaitForState(int SesId, int DevId, int State)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (QEL_Stream_GetSessionDeviceState(SesId, DevId) != State)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class StatusExportsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(QEL_Stream_InitSession(kSession), 0); }
    void TearDown() override { QEL_Stream_Exit(); }

    void Connect(const devsim::Device& Sim, unsigned TimeoutMs)
    {
        QEL_Stream_Service service{};
        std::snprintf(service.Name, sizeof(service.Name), "daqStream");
        service.Port = Sim.DataPort();
        ASSERT_EQ(QEL_Stream_ConnectSessionDevice(kSession, kDevice, "127.0.0.1", &service, 1, TimeoutMs), 0);
    }

    void Start(unsigned TimeoutMs)
    {
        ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, 0, "ai/0"), 0);
        ASSERT_EQ(QEL_Stream_StartSessionDevice(kSession, kDevice, 0, TimeoutMs), 0);
    }
};

TEST_F(StatusExportsTest, UnknownSessionOrDeviceGivesUnknownId)
{
    EXPECT_EQ(QEL_Stream_GetSessionDeviceState(kSession + 1, kDevice), kUnknownId);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession + 1, kDevice), kUnknownId);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceState(kSession, kDevice), kUnknownId);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), kUnknownId);
    // The twins act on session 0, which does not exist here.
    EXPECT_EQ(QEL_Stream_GetDeviceState(kDevice), kUnknownId);
    EXPECT_EQ(QEL_Stream_GetDeviceError(kDevice), kUnknownId);
}

TEST_F(StatusExportsTest, DeviceWithoutInitIsIdleUntilItsConnectDeadlineExpires)
{
    devsim::DeviceConfig config = OneSignal();
    config.SendStreamMeta = false;
    devsim::Device sim(config);
    Connect(sim, 300);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceState(kSession, kDevice), kIdle);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
    ASSERT_TRUE(WaitForState(kSession, kDevice, kInError));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), kDeadlineExpired);
}

TEST_F(StatusExportsTest, StartWithoutSubscribeAnswerStaysPreparedThenFails)
{
    devsim::Device sim(OneSignal());
    devsim::CommandReply silent = devsim::CommandReply::NoAnswer();
    silent.Method = ".subscribe";
    sim.PushReply(silent);
    Connect(sim, 10000);
    ASSERT_TRUE(WaitForState(kSession, kDevice, kInitialized));
    Start(500);
    ASSERT_TRUE(WaitForState(kSession, kDevice, kPrepared));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
    ASSERT_TRUE(WaitForState(kSession, kDevice, kInError));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), kDeadlineExpired);
}

TEST_F(StatusExportsTest, MeasurementRunsAndStopsWithoutError)
{
    devsim::Device sim(OneSignal());
    Connect(sim, 10000);
    ASSERT_TRUE(WaitForState(kSession, kDevice, kInitialized));
    Start(10000);
    ASSERT_TRUE(WaitForState(kSession, kDevice, kMeasuring));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
    ASSERT_EQ(QEL_Stream_StopSessionDevice(kSession, kDevice), 0);
    ASSERT_TRUE(WaitForState(kSession, kDevice, kInitialized));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
}

TEST(StatusExportsTwinTest, TwinsReportTheDeviceOfSessionZero)
{
    devsim::Device sim(OneSignal());
    QEL_Stream_Service service{};
    std::snprintf(service.Name, sizeof(service.Name), "daqStream");
    service.Port = sim.DataPort();
    ASSERT_EQ(QEL_Stream_ConnectDevice(kDevice, "127.0.0.1", &service, 1, 10000), 0);
    ASSERT_TRUE(WaitForState(0, kDevice, kInitialized));
    EXPECT_EQ(QEL_Stream_GetDeviceState(kDevice), kInitialized);
    EXPECT_EQ(QEL_Stream_GetDeviceError(kDevice), 0);
    QEL_Stream_Exit();
}
}  // namespace
