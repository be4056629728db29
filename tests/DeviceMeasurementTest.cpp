// A whole measurement through the exported functions against the simulated device: start,
// running, providing, stop and a second start.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Error.h"
#include "core/Device.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/ParseJson.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CLogCapture;
using qeltest::CSimulatedSession;

constexpr int DevId = 5;
// A start time-out that a loaded machine still meets; the tests that outlive it wait twice as
// long from the start, so that a deadline left armed would have put the device into Error.
constexpr unsigned kStartTimeoutMs = 1500;
using Clock = std::chrono::steady_clock;

void OutliveStartTimeout(Clock::time_point Started, unsigned TimeoutMs)
{
    std::this_thread::sleep_until(Started + std::chrono::milliseconds(2 * TimeoutMs));
}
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
    const Clock::time_point Started = Clock::now();
    StartUntilProviding(kStartTimeoutMs);
    OutliveStartTimeout(Started, kStartTimeoutMs);
    EXPECT_EQ(m_Session.State(DevId), Stream::Providing);
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::Ok);
}

TEST(DeviceGroupsMeasurementTest, SignalsWithoutGroupRatesOutliveTheStartTimeout)
{
    CSimulatedSession Session;
    ASSERT_EQ(QEL_Stream_EnableSessionUseDataRateGroups(Session.SesId()), 0);
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    const Clock::time_point Started = Clock::now();
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), DevId, 0, kStartTimeoutMs), 0);
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        const std::int32_t State = Session.State(DevId);
        return State == Stream::Running || State == Stream::Providing;
    }));
    OutliveStartTimeout(Started, kStartTimeoutMs);
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);
    EXPECT_NE(Session.State(DevId), Stream::Error);
}

// The system clock in seconds since 1900, the clock of the simulator's "time".
double SecondsSince1900()
{
    const std::chrono::duration<double> Since = std::chrono::system_clock::now().time_since_epoch();
    return Since.count() + 2208988800.0;
}

// A 50 Hz group whose one member has no rate in the stream ("TV" without "signalRate"): the ticks
// put it on the group's grid up to the device time estimated from the stream's "time" messages.
TEST(DeviceGroupsMeasurementTest, GridOfAMemberWithoutStreamRateKeepsPaceWithTheDeviceTime)
{
    constexpr double GroupRate = 50.0;
    devsim::DeviceConfig Config;
    Config.AliveInterval = 0.0;
    Config.TimeInterval = std::chrono::milliseconds(1000);
    devsim::SignalConfig Member;
    Member.Path = "Async.Level";
    Member.Layout = devsim::Pattern::TV;
    Member.AnnounceRate = false;
    Config.Signals = {Member};
    CSimulatedSession Session(Config);
    const int Ses = Session.SesId();
    ASSERT_EQ(QEL_Stream_EnableSessionUseDataRateGroups(Ses), 0);
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses, DevId, 0, "Async.Level", GroupRate, false), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses, DevId, 1, "", GroupRate, true), 0);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses, DevId, 0, 0), 0);
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Providing));

    std::vector<double> Grid(4096);
    double Newest = 0.0;
    // The group's unread values and grid timestamps (seconds since 1900); its first count aligns it.
    const auto ReadGrid = [&] {
        const unsigned Unread = std::min<unsigned>(
            QEL_Stream_GetSessionDeviceGroupMinMeasurements(Ses, DevId, GroupRate), static_cast<unsigned>(Grid.size()));
        if (Unread == 0)
            return 0u;
        unsigned Read = 0;
        EXPECT_EQ(QEL_Stream_ReadSessionDeviceSignalMeasurements(Ses, DevId, 0, Grid.data(), Unread, &Read, 0), 0);
        EXPECT_EQ(QEL_Stream_ReadSessionDeviceSignalMeasurements(Ses, DevId, 1, Grid.data(), Unread, &Read, 0), 0);
        if (Read != 0)
            Newest = Grid[Read - 1];
        return Read;
    };
    std::size_t Samples = 0;
    double First = 0.0;
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        Samples = ReadGrid();
        First = Grid[0];
        return Samples != 0;
    }));
    const auto From = std::chrono::steady_clock::now();
    double Lead = -1.0e9;
    // Three "time" messages arrive meanwhile; a grid slower than the device time falls ever further behind.
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        Samples += ReadGrid();
        const double Now = SecondsSince1900();
        Lead = std::max(Lead, Newest - Now);
        return std::chrono::steady_clock::now() - From >= std::chrono::milliseconds(3200) && Newest >= Now - 1.0;
    })) << "the grid stayed "
        << SecondsSince1900() - Newest << " s behind the device time";
    // One sample every 1/50 s of device time, none missing and none twice.
    EXPECT_NEAR(static_cast<double>(Samples - 1), (Newest - First) * GroupRate, 1.0) << Samples << " samples";
    EXPECT_LT(Lead, 0.0) << "the newest grid time ran ahead of now";
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);
}

// A configuration file's device object with a grouped signal and the group's time channel.
std::string DeviceObject(const char* Device, const char* Member, const char* TimeChannel)
{
    return std::string(R"({"Id":)") + std::to_string(DevId) + R"(,"IPAddr":"127.0.0.1","SampleRateGroups":true,)" +
           R"("SampleRateMultiplicator":)" + Device + R"(,"Signals":[)" +
           R"({"Id":0,"Reference":"G.A","RingBuffersType":1,"SampleRateFreq":100,"SampleRateMultiplicator":)" + Member +
           "}," + R"({"Id":1,"RingBuffersType":2,"SampleRateFreq":100,"SampleRateMultiplicator":)" + TimeChannel +
           "}]}";
}

// Multiplier 0 (null reads as 0) gives no group rate: such a time channel is never served, and
// a start without a limit does not wait for it.
TEST(DeviceGroupsMeasurementTest, StartDoesNotWaitForATimeChannelWithoutGroupRate)
{
    const struct
    {
        const char* Name;
        const char* Device;
        const char* Member;
        const char* TimeChannel;
        unsigned Timeout;
    } Cases[] = {{"all 0", "0", "0", "0", 0},
                 {"all null", "null", "null", "null", 0},
                 {"time channel 0", "1", "1", "0", 0},
                 {"member and time channel 0", "5", "0", "0", 0},
                 // Without any group rate the start's time-out ends at Running.
                 {"all 0 with a time-out", "0", "0", "0", kStartTimeoutMs},
                 {"member and time channel 0 with a time-out", "5", "0", "0", kStartTimeoutMs}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        devsim::DeviceConfig Config;
        Config.AliveInterval = 0.0;
        devsim::SignalConfig Member;
        Member.Path = "G.A";
        Config.Signals = {Member};
        CSimulatedSession Session(Config);
        const int Ses = Session.SesId();
        ASSERT_TRUE(Session.ConnectInitialized(DevId));
        // The device and signals as a loaded file sets them.
        Session.Device(DevId)->FromJson(qeltest::ParseJson(DeviceObject(Case.Device, Case.Member, Case.TimeChannel)));
        const Clock::time_point Started = Clock::now();
        ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses, DevId, 0, Case.Timeout), 0);
        EXPECT_TRUE(qeltest::WaitUntil([&] {
            const std::int32_t State = Session.State(DevId);
            return State == Stream::Running || State == Stream::Providing || State == Stream::Synchronized;
        })) << "state "
            << Session.State(DevId);
        double Values[16];
        unsigned Read = 0;
        EXPECT_TRUE(qeltest::WaitUntil([&] {
            return QEL_Stream_ReadSessionDeviceSignalMeasurements(Ses, DevId, 0, Values, 1, &Read, 0) == 0 && Read > 0;
        })) << "the member measures";
        EXPECT_EQ(QEL_Stream_ReadSessionDeviceSignalMeasurements(Ses, DevId, 1, Values, 1, &Read, 0), -100)
            << "the time channel holds nothing";
        OutliveStartTimeout(Started, Case.Timeout);
        EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);
    }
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
    StartUntilProviding(kStartTimeoutMs);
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
