// A whole measurement through the exported functions against the simulated device: start,
// running, providing, stop and a second start.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/Error.h"
#include "core/Device.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CLogCapture;
using qeltest::CSimulatedSession;

constexpr int DevId = 5;
const std::string Both = "[\"Connector1.Voltage\",\"Connector2.Current\"]}\n";

class DeviceMeasurementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Session.ConnectInitialized(DevId));
        AddSignals();
    }

    void AddSignals()
    {
        ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(m_Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
        ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(m_Session.SesId(), DevId, 1, "Connector2.Current"), 0);
    }

    void StartUntilProviding(unsigned TimeoutMs = 0)
    {
        ASSERT_EQ(QEL_Stream_StartSessionDevice(m_Session.SesId(), DevId, 0, TimeoutMs), 0);
        ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Providing));
    }

    int Stop() { return QEL_Stream_StopSessionDevice(m_Session.SesId(), DevId); }

    std::string Body(std::size_t Index)
    {
        EXPECT_TRUE(m_Session.Simulator().WaitForRequests(Index + 1));
        const auto Requests = m_Session.Simulator().Requests();
        return Index < Requests.size() ? Requests[Index].Body : std::string();
    }

    CSimulatedSession m_Session;
};

TEST_F(DeviceMeasurementTest, StartsStopsAndStartsAgain)
{
    StartUntilProviding();
    EXPECT_EQ(QEL_Stream_InitSessionDeviceSignal(m_Session.SesId(), DevId, 2, "Connector1.Voltage"), -4);
    EXPECT_EQ(QEL_Stream_DisconnectSessionDevice(m_Session.SesId(), DevId), -4);
    EXPECT_EQ(QEL_Stream_ReconnectSessionDevice(m_Session.SesId(), DevId), -4);
    ASSERT_EQ(Stop(), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Initialized));
    EXPECT_EQ(Body(1), "{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"devsim.unsubscribe\",\"params\":" + Both);
    EXPECT_FALSE(QEL_Stream_HasSessionDeviceSignals(m_Session.SesId(), DevId));

    AddSignals();
    StartUntilProviding();
    EXPECT_EQ(Body(2), "{\"id\":3,\"jsonrpc\":\"2.0\",\"method\":\"devsim.subscribe\",\"params\":" + Both);
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::Ok);
}

TEST_F(DeviceMeasurementTest, HealthyMeasurementOutlivesItsStartTimeout)
{
    StartUntilProviding(300);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(m_Session.State(DevId), Stream::Providing);
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::Ok);
}

TEST(DeviceGroupsMeasurementTest, SignalsWithoutGroupRatesOutliveTheStartTimeout)
{
    CSimulatedSession Session;
    ASSERT_EQ(QEL_Stream_EnableSessionUseDataRateGroups(Session.SesId()), 0);
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), DevId, 0, 300), 0);
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        const std::int32_t State = Session.State(DevId);
        return State == Stream::Running || State == Stream::Providing;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);
    EXPECT_NE(Session.State(DevId), Stream::Error);
}

TEST_F(DeviceMeasurementTest, EndOfStreamWhileStopPreparedSendsTheStopAgain)
{
    StartUntilProviding();
    devsim::CommandReply Close = devsim::CommandReply::CloseAfterRequest();
    Close.Method = ".unsubscribe";
    m_Session.Simulator().PushReply(Close);
    ASSERT_EQ(Stop(), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Initialized));
    const std::string Params = ",\"jsonrpc\":\"2.0\",\"method\":\"devsim.unsubscribe\",\"params\":" + Both;
    EXPECT_EQ(Body(1), "{\"id\":2" + Params);
    EXPECT_EQ(Body(2), "{\"id\":3" + Params);
}

TEST_F(DeviceMeasurementTest, StopWhoseCommandConnectionFailsEndsInError)
{
    StartUntilProviding();
    m_Session.Simulator().RefuseCommands(true);
    ASSERT_EQ(Stop(), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Error));
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::CommandClientError);
    EXPECT_EQ(Stop(), -2);
    EXPECT_EQ(QEL_Stream_DisconnectSessionDevice(m_Session.SesId(), DevId), 0);
}

TEST_F(DeviceMeasurementTest, UnansweredStopEndsAtItsDeadline)
{
    StartUntilProviding(300);
    devsim::CommandReply Silent = devsim::CommandReply::NoAnswer();
    Silent.Method = ".unsubscribe";
    m_Session.Simulator().PushReply(Silent);
    ASSERT_EQ(Stop(), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Error));
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::DeviceReadyTimeout);
}
TEST_F(DeviceMeasurementTest, ExitSessionGivesUpWaitingForAMeasuringDeviceAndDeletesIt)
{
    StartUntilProviding();
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(QEL_Stream_ExitSession(m_Session.SesId()), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(5000));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceState(m_Session.SesId(), DevId), -3);
    EXPECT_TRUE(m_Session.Simulator().WaitForNoDataConnection());
}

TEST(DeviceStopPreparedTest, GroupDataArrivingDuringTheStopChangesNothing)
{
    // The 1 Hz signal sends one sample a block; its group has data with its second block, a
    // second after the subscribe: while the stop is pending, two seconds before its deadline.
    devsim::DeviceConfig Config = CSimulatedSession::DefaultConfig();
    Config.Signals[1].Rate = 1.0;
    Config.Signals[1].SamplesPerBlock = 1;
    CSimulatedSession Session(Config);
    CLogCapture Log;
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 1, "Connector2.Current"), 0);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), DevId, 0, 3000), 0);
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Running));
    devsim::CommandReply Silent = devsim::CommandReply::NoAnswer();
    Silent.Method = ".unsubscribe";
    Session.Simulator().PushReply(Silent);
    ASSERT_EQ(QEL_Stream_StopSessionDevice(Session.SesId(), DevId), 0);
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::StopPrepared));

    // The stop deadline was not parked by the group's data: the unanswered stop still ends.
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Error));
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::DeviceReadyTimeout);
    EXPECT_FALSE(Log.Contains(Logger::INFO, "All signal data groups providing data"));
    EXPECT_FALSE(Log.Contains(Logger::INFO, "Providing state reached"));
}
}  // namespace
