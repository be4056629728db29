// The packet-rate command through its export against the simulated device: the answers and
// their codes, the request, the wait of at most 3000 ms, and its place beside the other commands.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "api/System.h"
#include "base/Error.h"
#include "core/Device.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/SimulatedSession.h"
#include "transport/AsyncIo.h"

namespace
{
using qeltest::CSimulatedSession;
using Clock = std::chrono::steady_clock;

constexpr int DevId = 6;
constexpr std::chrono::milliseconds RateWait{3000};

devsim::CommandReply RateReply(devsim::CommandReply Reply)
{
    Reply.Method = ".rate";
    return Reply;
}

devsim::CommandReply Result(const Json::Value& Value)
{
    devsim::CommandReply Reply;
    Reply.Type = devsim::CommandReply::Kind::Result;
    Reply.Result = Value;
    return RateReply(Reply);
}

class DevicePacketRateTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Session.ConnectInitialized(DevId)); }

    int Rate(double PacketRate)
    {
        return QEL_Stream_ChooseSessionDevicePacketRate(m_Session.SesId(), DevId, PacketRate);
    }

    std::future<int> RateInBackground(double PacketRate)
    {
        return std::async(std::launch::async, [this, PacketRate] { return Rate(PacketRate); });
    }

    devsim::Device& Simulator() { return m_Session.Simulator(); }

    CSimulatedSession m_Session;
};

struct RateAnswer
{
    const char* Name;
    devsim::CommandReply Reply;
    double PacketRate;
    int Expected;
};

class DevicePacketRateAnswerTest : public DevicePacketRateTest, public ::testing::WithParamInterface<RateAnswer>
{
};

const RateAnswer Answers[] = {
    {"ResultZero", Result(0), 0.05, 0},
    {"DevicesOwnAnswer", RateReply(devsim::CommandReply()), 0.05, 0},
    {"ErrorOtherThanMethodNotFound", RateReply(devsim::CommandReply::Error(-32000, "x")), 0.05, -8},
    {"MethodNotFoundAtExactlyPointZeroSix", RateReply(devsim::CommandReply::Error(-32601, "x")), 0.06, 0},
    {"MethodNotFoundAtPointZeroFive", RateReply(devsim::CommandReply::Error(-32601, "x")), 0.05, -9},
    {"MethodNotFoundNearPointZeroSix", RateReply(devsim::CommandReply::Error(-32601, "x")), 0.0600001, -9},
    {"EmptyObject", RateReply(devsim::CommandReply::WithBody("{}")), 0.05, -1},
    {"NullResult", RateReply(devsim::CommandReply::WithBody("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":null}")), 0.05,
     -1},
    {"ResultAndError",
     RateReply(devsim::CommandReply::WithBody(
         "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":0,\"error\":{\"code\":-32000,\"message\":\"x\"}}")),
     0.05, -8},
    {"WronglyTypedError", RateReply(devsim::CommandReply::WithBody("{\"error\":{\"code\":\"x\"}}")), 0.05, -8},
};

TEST_P(DevicePacketRateAnswerTest, AnswerGivesItsCodeAndLeavesTheDeviceAsItWas)
{
    Simulator().PushReply(GetParam().Reply);
    EXPECT_EQ(Rate(GetParam().PacketRate), GetParam().Expected);
    EXPECT_EQ(m_Session.State(DevId), Stream::Initialized);
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::Ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, DevicePacketRateAnswerTest, ::testing::ValuesIn(Answers),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DevicePacketRateTest, RequestCarriesTheRateAsABareNumber)
{
    ASSERT_EQ(Rate(0.05), 0);
    ASSERT_TRUE(Simulator().WaitForRequests(1));
    EXPECT_EQ(Simulator().Requests().at(0).Body,
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"devsim.rate\",\"params\":0.05}\n");
}

TEST_F(DevicePacketRateTest, NoAnswerGivesMinusSevenAfterTheWaitThenASecondRateWorks)
{
    Simulator().PushReply(RateReply(devsim::CommandReply::NoAnswer()));
    const Clock::time_point Begin = Clock::now();
    EXPECT_EQ(Rate(0.05), -7);
    EXPECT_GE(Clock::now() - Begin, RateWait);
    EXPECT_EQ(Rate(0.05), 0);
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::Ok);
}

TEST_F(DevicePacketRateTest, RateDuringAPendingSubscribeGivesMinusSixAndSendsNothing)
{
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(m_Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    devsim::CommandReply Silent = devsim::CommandReply::NoAnswer();
    Silent.Method = ".subscribe";
    Simulator().PushReply(Silent);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(m_Session.SesId(), DevId, 0, 0), 0);
    ASSERT_TRUE(Simulator().WaitForRequests(1));
    const std::size_t Connections = Simulator().AcceptedCommandConnections();
    EXPECT_EQ(Rate(0.05), -6);
    EXPECT_EQ(Simulator().Requests().size(), 1u);
    EXPECT_EQ(Simulator().AcceptedCommandConnections(), Connections);
    EXPECT_EQ(m_Session.State(DevId), Stream::StartPrepared);
}

TEST_F(DevicePacketRateTest, SecondRateWhileTheFirstIsPendingGivesMinusSix)
{
    devsim::CommandReply Late = Result(0);
    Late.Delay = std::chrono::milliseconds(500);
    Simulator().PushReply(Late);
    std::future<int> First = RateInBackground(0.05);
    ASSERT_TRUE(Simulator().WaitForRequests(1));
    EXPECT_EQ(Rate(0.1), -6);
    EXPECT_EQ(First.get(), 0);
    EXPECT_EQ(Simulator().Requests().size(), 1u);
}

TEST_F(DevicePacketRateTest, StartAskedForDuringARateFollowsIt)
{
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(m_Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    devsim::CommandReply Late = Result(0);
    Late.Delay = std::chrono::milliseconds(500);
    Simulator().PushReply(Late);
    std::future<int> Pending = RateInBackground(0.05);
    ASSERT_TRUE(Simulator().WaitForRequests(1));
    EXPECT_EQ(QEL_Stream_StartSessionDevice(m_Session.SesId(), DevId, 0, 0), 0);
    EXPECT_EQ(Pending.get(), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Providing));
    ASSERT_EQ(Simulator().Requests().size(), 2u);
    EXPECT_EQ(Simulator().Requests().at(1).RpcMethod(), "devsim.subscribe");
    // The readiness check, the rate and the subscribe: one connection each.
    EXPECT_EQ(Simulator().AcceptedCommandConnections(), 3u);
}

TEST_F(DevicePacketRateTest, RateInErrorKeepsTheErrorCode)
{
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(m_Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    devsim::CommandReply Silent = devsim::CommandReply::NoAnswer();
    Silent.Method = ".subscribe";
    Simulator().PushReply(Silent);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(m_Session.SesId(), DevId, 0, 300), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Error));
    EXPECT_EQ(Rate(0.05), 0);
    EXPECT_EQ(m_Session.State(DevId), Stream::Error);
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::DeviceReadyTimeout);
}

TEST(DevicePacketRateWithoutCommandPortTest, GivesMinusSevenAfterTheWholeWait)
{
    devsim::DeviceConfig Config = CSimulatedSession::DefaultConfig();
    Config.SendStreamMeta = false;
    CSimulatedSession Session(Config);
    ASSERT_EQ(Session.Connect(DevId), 0);
    ASSERT_TRUE(Session.Simulator().WaitForDataConnections(1));
    const Clock::time_point Begin = Clock::now();
    EXPECT_EQ(QEL_Stream_ChooseSessionDevicePacketRate(Session.SesId(), DevId, 0.05), -7);
    EXPECT_GE(Clock::now() - Begin, RateWait);
    EXPECT_EQ(Session.State(DevId), Stream::Idle);
}

TEST(DevicePacketRateWithoutCommandPortTest, HoldsBackNoReadinessCheckOfTheInitThatFollows)
{
    devsim::DeviceConfig Config = CSimulatedSession::DefaultConfig();
    Config.SendStreamMeta = false;
    CSimulatedSession Session(Config);
    qeltest::CLogCapture Log;
    ASSERT_EQ(Session.Connect(DevId, 1000), 0);
    ASSERT_TRUE(Session.Simulator().WaitForDataConnections(1));
    std::future<int> Pending = std::async(
        std::launch::async, [&] { return QEL_Stream_ChooseSessionDevicePacketRate(Session.SesId(), DevId, 0.05); });
    // The rate's connection has failed: there is no command port yet.
    ASSERT_TRUE(Log.WaitForPrefix(Logger::ERROR, "Handle"));
    Session.Simulator().SendMeta(0, Session.Simulator().InitMessage());
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        const std::int32_t State = Session.State(DevId);
        return State == Stream::Initialized || State == Stream::Error;
    }));
    EXPECT_EQ(Session.State(DevId), Stream::Initialized);
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);
    EXPECT_EQ(Pending.get(), -7);
}

TEST(DevicePacketRateInIdleTest, ItsCloseEndsTheReadinessCheck)
{
    CSimulatedSession Session;
    qeltest::CLogCapture Log;
    Session.Simulator().RefuseCommands(true);
    ASSERT_EQ(Session.Connect(DevId), 0);
    ASSERT_TRUE(Log.WaitForPrefix(Logger::ERROR, "HandleConnect FAILED"));
    ASSERT_EQ(Session.State(DevId), Stream::Idle);
    Session.Simulator().RefuseCommands(false);
    EXPECT_EQ(QEL_Stream_ChooseSessionDevicePacketRate(Session.SesId(), DevId, 0.05), 0);
    EXPECT_TRUE(Session.WaitForState(DevId, Stream::Initialized));
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);
}

// Host threads asking for rates in a loop until destroyed; counts the answers (0) and the
// results that are neither an answer nor one of the Accepted codes.
class CRateThreads
{
public:
    // A refused rate (-6) is asked again after RetryAfter, at once when it is 0.
    CRateThreads(int SesId, int Threads, std::vector<int> Accepted, std::chrono::microseconds RetryAfter)
        : m_Accepted(std::move(Accepted)), m_RetryAfter(RetryAfter)
    {
        for (int Thread = 0; Thread < Threads; ++Thread)
            m_Threads.emplace_back([this, SesId] { Run(SesId); });
    }

    ~CRateThreads() { Join(); }

    CRateThreads(const CRateThreads&) = delete;
    CRateThreads& operator=(const CRateThreads&) = delete;

    void Join()
    {
        m_Done = true;
        for (std::thread& Thread : m_Threads)
            if (Thread.joinable())
                Thread.join();
    }

    int Unexpected() const { return m_Unexpected.load(); }
    int Answered() const { return m_Answered.load(); }

private:
    void Run(int SesId)
    {
        while (!m_Done)
        {
            const int Result = QEL_Stream_ChooseSessionDevicePacketRate(SesId, DevId, 10.0);
            if (Result == 0)
                ++m_Answered;
            else if (std::find(m_Accepted.begin(), m_Accepted.end(), Result) == m_Accepted.end())
                ++m_Unexpected;
            if (Result == -6)
                std::this_thread::sleep_for(m_RetryAfter);
        }
    }

    const std::vector<int> m_Accepted;
    const std::chrono::microseconds m_RetryAfter;
    std::atomic<bool> m_Done{false};
    std::atomic<int> m_Unexpected{0};
    std::atomic<int> m_Answered{0};
    std::vector<std::thread> m_Threads;
};

// Meant for the sanitizer builds: a rate that reached the device between a reconnect's tear-down
// and its new data object used to read that missing object.
TEST(DevicePacketRateReconnectTest, RatesRacingReconnectRoundsFailWithTheirCodesAndNeverReachAMissingDataObject)
{
    constexpr int Rounds = 100;
    CSimulatedSession Session;
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    // Another thread's rate is pending: the next try comes a little later.
    CRateThreads Rates(Session.SesId(), 6, {-6, -7}, std::chrono::milliseconds(1));
    for (int Round = 0; Round < Rounds; ++Round)
    {
        // A measuring device is stopped first; the reconnect follows once its state allows it.
        ASSERT_TRUE(qeltest::WaitUntil([&] {
            QEL_Stream_StopSessionDevice(Session.SesId(), DevId);
            return QEL_Stream_ReconnectSessionDevice(Session.SesId(), DevId) == 0;
        })) << "round "
            << Round;
        ASSERT_TRUE(Session.WaitForState(DevId, Stream::Initialized)) << "round " << Round;
        QEL_Stream_StartSessionDevice(Session.SesId(), DevId, 0, 0);
    }
    Rates.Join();
    EXPECT_EQ(Rates.Unexpected(), 0);
    // The device still serves its commands once its start has completed.
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        const std::int32_t State = Session.State(DevId);
        return State == Stream::Running || State == Stream::Providing;
    }));
    EXPECT_EQ(QEL_Stream_ChooseSessionDevicePacketRate(Session.SesId(), DevId, 10.0), 0);
}

// A rate asked while a start or stop completes is answered: the end of the other command takes
// neither the rate's answer nor its connection.
// Holds every I/O worker of the system in a handler of its own while it lives.
class CBlockedWorkers
{
public:
    CBlockedWorkers()
    {
        Stream::CSystem& System = Stream::CSystem::Instance();
        const std::size_t Count = System.GetAsyncIoCount();
        // The pool hands its services out in turn: Count of them are every one.
        for (std::size_t Index = 0; Index < Count; ++Index)
            System.NextAsyncIo()->Post(
                [Blocked = m_Blocked, Released = m_Released] {
                    ++*Blocked;
                    Released.wait();
                },
                false);
        m_AllBlocked = qeltest::WaitUntil([&] { return m_Blocked->load() == Count; });
    }

    ~CBlockedWorkers() { m_Release.set_value(); }

    CBlockedWorkers(const CBlockedWorkers&) = delete;
    CBlockedWorkers& operator=(const CBlockedWorkers&) = delete;

    bool AllBlocked() const { return m_AllBlocked; }

private:
    std::promise<void> m_Release;
    std::shared_future<void> m_Released{m_Release.get_future().share()};
    std::shared_ptr<std::atomic<std::size_t>> m_Blocked{std::make_shared<std::atomic<std::size_t>>(0)};
    bool m_AllBlocked = false;
};

// Between a reconnect's tear-down and its Connect the device has no stream to name a request
// after. A rate's connection that comes up then, as one of the torn-down client may, sends
// nothing; the rate ends with -7 and the device, connected again, answers rates as before.
TEST(DevicePacketRateReconnectTest, RateBetweenTearDownAndConnectSendsNothingAndEndsWithItsWait)
{
    CSimulatedSession Session;
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    Stream::CDevice& Device = *Session.Device(DevId);
    qeltest::CLogCapture Log;
    ASSERT_EQ(Device.PrepareReconnect(), Stream::Ok);
    std::future<int> Pending;
    {
        // The worker is held, so that the connection comes up, here, while the rate holds it.
        const CBlockedWorkers Blocked;
        ASSERT_TRUE(Blocked.AllBlocked());
        Pending = std::async(std::launch::async,
                             [&] { return QEL_Stream_ChooseSessionDevicePacketRate(Session.SesId(), DevId, 0.05); });
        // Before the rate's claim a connection acts for nothing and is closed.
        ASSERT_TRUE(qeltest::WaitUntil([&] {
            Device.OnCommandConnect();
            return Log.Contains(Logger::WARN, "Packet rate without a device data object, not sent");
        }));
    }
    EXPECT_EQ(Pending.get(), -7);
    Device.Connect();
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Initialized));
    EXPECT_EQ(QEL_Stream_ChooseSessionDevicePacketRate(Session.SesId(), DevId, 0.05), 0);
}

TEST(DevicePacketRateRoundsTest, RatesDuringStartAndStopRoundsAreAnsweredUnlessRefused)
{
    constexpr int Rounds = 300;
    CSimulatedSession Session;
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    // Asked again at once after each refusal, so that rates come right as the other command ends.
    CRateThreads Rates(Session.SesId(), 1, {-6}, std::chrono::microseconds(0));
    // A rate that got no answer ends the rounds: each costs its whole wait.
    for (int Round = 0; Round < Rounds && Rates.Unexpected() == 0; ++Round)
    {
        SCOPED_TRACE(Round);
        ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
        ASSERT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), DevId, 0, 0), 0);
        ASSERT_TRUE(qeltest::WaitUntil([&] {
            const std::int32_t State = Session.State(DevId);
            return State == Stream::Running || State == Stream::Providing;
        }));
        ASSERT_EQ(QEL_Stream_StopSessionDevice(Session.SesId(), DevId), 0);
        ASSERT_TRUE(Session.WaitForState(DevId, Stream::Initialized));
    }
    Rates.Join();
    EXPECT_EQ(Rates.Unexpected(), 0);
    EXPECT_GT(Rates.Answered(), 0);
}

TEST(DevicePacketRateLookupTest, UnknownSessionOrDeviceGivesMinusThree)
{
    CSimulatedSession Session;
    EXPECT_EQ(QEL_Stream_ChooseSessionDevicePacketRate(Session.SesId() + 1, DevId, 0.05), -3);
    EXPECT_EQ(QEL_Stream_ChooseDevicePacketRate(DevId, 0.05), -3);
}
}  // namespace
