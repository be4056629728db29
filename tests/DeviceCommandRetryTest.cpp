// A start or stop whose command connection ends before the answer: the subscribe or unsubscribe
// is sent again after a back-off, within the one deadline of the host's call, against the
// simulated device.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/Error.h"
#include "core/Device.h"
#include "qel_stream.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CSimulatedSession;
using Clock = std::chrono::steady_clock;

constexpr int DevId = 3;
constexpr unsigned HostTimeoutMs = 3000;

// How the command server treats the subscribe or unsubscribe.
struct Failure
{
    const char* Name;
    bool Garbage;
};

devsim::CommandReply Dropping(const Failure& Case, const char* Method)
{
    devsim::CommandReply Reply = devsim::CommandReply::CloseAfterRequest();
    if (Case.Garbage)
    {
        Reply = devsim::CommandReply::Raw("SSH-2.0-not-http\r\n");
        Reply.CloseAfterAnswer = true;
    }
    Reply.Method = Method;
    return Reply;
}

std::size_t CountRequests(const devsim::Device& Simulator, const std::string& Suffix)
{
    const auto Requests = Simulator.Requests();
    return static_cast<std::size_t>(std::count_if(Requests.begin(), Requests.end(), [&](const auto& Request) {
        const std::string Method = Request.RpcMethod();
        return Method.size() >= Suffix.size() &&
               Method.compare(Method.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
    }));
}

class DeviceCommandRetryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Session.ConnectInitialized(DevId));
        ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(m_Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    }

    int Start(unsigned TimeoutMs) { return QEL_Stream_StartSessionDevice(m_Session.SesId(), DevId, 0, TimeoutMs); }
    int Stop() { return QEL_Stream_StopSessionDevice(m_Session.SesId(), DevId); }

    void StartUntilProviding(unsigned TimeoutMs)
    {
        ASSERT_EQ(Start(TimeoutMs), 0);
        ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Providing));
    }

    // The device ends in Error 22, which the exports report as -2 and 9.
    void ExpectTimedOut()
    {
        EXPECT_EQ(QEL_Stream_GetSessionDeviceState(m_Session.SesId(), DevId), -2);
        EXPECT_EQ(QEL_Stream_GetSessionDeviceError(m_Session.SesId(), DevId), 9);
        EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::DeviceReadyTimeout);
    }

    devsim::Device& Simulator() { return m_Session.Simulator(); }

    CSimulatedSession m_Session;
};

class DeviceCommandNeverAnsweredTest : public DeviceCommandRetryTest, public ::testing::WithParamInterface<Failure>
{
};

const Failure Failures[] = {
    {"ClosedAfterTheRequest", false},
    {"AnsweredWithBytesThatAreNoHttpThenClosed", true},
};

TEST_P(DeviceCommandNeverAnsweredTest, StartEndsAtTheHostsTimeoutAfterFewRequests)
{
    Simulator().SetStandingReply(Dropping(GetParam(), ".subscribe"));
    const Clock::time_point Begin = Clock::now();
    ASSERT_EQ(Start(HostTimeoutMs), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Error));
    EXPECT_GE(Clock::now() - Begin, std::chrono::milliseconds(HostTimeoutMs));
    ExpectTimedOut();
    const std::size_t Sent = CountRequests(Simulator(), ".subscribe");
    EXPECT_GE(Sent, 2u);
    EXPECT_LT(Sent, 100u);
}

TEST_P(DeviceCommandNeverAnsweredTest, StopEndsAtTheHostsTimeoutAfterFewRequests)
{
    StartUntilProviding(HostTimeoutMs);
    Simulator().SetStandingReply(Dropping(GetParam(), ".unsubscribe"));
    const Clock::time_point Begin = Clock::now();
    ASSERT_EQ(Stop(), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Error));
    EXPECT_GE(Clock::now() - Begin, std::chrono::milliseconds(HostTimeoutMs));
    ExpectTimedOut();
    const std::size_t Sent = CountRequests(Simulator(), ".unsubscribe");
    EXPECT_GE(Sent, 2u);
    EXPECT_LT(Sent, 100u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceCommandNeverAnsweredTest, ::testing::ValuesIn(Failures),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DeviceCommandRetryTest, StartWhoseFirstConnectionIsDroppedReachesRunning)
{
    Simulator().PushReply(Dropping({"", false}, ".subscribe"));
    ASSERT_EQ(Start(HostTimeoutMs), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Providing));
    EXPECT_EQ(CountRequests(Simulator(), ".subscribe"), 2u);
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::Ok);
}

TEST_F(DeviceCommandRetryTest, StopWhoseFirstConnectionIsDroppedReachesInitialized)
{
    StartUntilProviding(HostTimeoutMs);
    Simulator().PushReply(Dropping({"", true}, ".unsubscribe"));
    ASSERT_EQ(Stop(), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Initialized));
    EXPECT_EQ(CountRequests(Simulator(), ".unsubscribe"), 2u);
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::Ok);
}

TEST_F(DeviceCommandRetryTest, RepetitionsWithoutHostTimeoutAreSpacedAndEndWithTheFirstAnswer)
{
    Simulator().SetStandingReply(Dropping({"", false}, ".subscribe"));
    ASSERT_EQ(Start(0), 0);
    ASSERT_TRUE(Simulator().WaitForRequests(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LT(CountRequests(Simulator(), ".subscribe"), 100u);
    EXPECT_NE(m_Session.State(DevId), Stream::Error);

    Simulator().SetStandingReply(devsim::CommandReply());
    EXPECT_TRUE(m_Session.WaitForState(DevId, Stream::Providing));
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::Ok);
}

TEST_F(DeviceCommandRetryTest, StartAskedAgainDuringARepetitionOpensNoSecondConnection)
{
    Simulator().SetStandingReply(Dropping({"", false}, ".subscribe"));
    ASSERT_EQ(Start(0), 0);
    // From the sixth request on, the device waits 640 ms and more in Initialized between two; a
    // start that a loaded machine asks only once the next repetition is under way is refused.
    ASSERT_TRUE(Simulator().WaitForRequests(6));
    ASSERT_TRUE(qeltest::WaitUntil([&] { return m_Session.State(DevId) == Stream::Initialized && Start(0) == 0; }));
    Simulator().SetStandingReply(devsim::CommandReply());
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Providing));
    // The readiness check's connection and one per subscribe.
    EXPECT_EQ(Simulator().AcceptedCommandConnections(), 1 + CountRequests(Simulator(), ".subscribe"));
}
}  // namespace
