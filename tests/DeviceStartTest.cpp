// Signal set-up, the start with its subscribe request and the handling of its answers, through
// the exported functions against the simulated device.

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <json/value.h>

#include "api/System.h"
#include "base/Error.h"
#include "core/Device.h"
#include "core/Signal.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CLogCapture;
using qeltest::CSimulatedSession;

constexpr int DevId = 4;
const char* const Voltage = "Connector1.Voltage";
const char* const Current = "Connector2.Current";

struct Flags
{
    bool ToSubscribe;
    bool Subscribed;
    bool operator==(const Flags& Other) const
    {
        return ToSubscribe == Other.ToSubscribe && Subscribed == Other.Subscribed;
    }
};

// The subscribe flags by signal id, read under the signal table's mutex.
std::map<int, Flags> SignalFlags(const Stream::CDevice& Device)
{
    std::map<int, Flags> Found;
    Device.ForEachSignal([&](Stream::CSignal& Signal) { Found[Signal.Id] = {Signal.ToSubscribe, Signal.Subscribed}; });
    return Found;
}

class DeviceStartTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Session.ConnectInitialized(DevId)); }

    int AddSignal(int SigId, const char* Path)
    {
        return QEL_Stream_InitSessionDeviceSignal(m_Session.SesId(), DevId, SigId, Path);
    }

    int Start(unsigned TimeoutMs = 0, int TrigType = 0)
    {
        return QEL_Stream_StartSessionDevice(m_Session.SesId(), DevId, TrigType, TimeoutMs);
    }

    devsim::RecordedRequest Request(std::size_t Index)
    {
        EXPECT_TRUE(m_Session.Simulator().WaitForRequests(Index + 1));
        const auto Requests = m_Session.Simulator().Requests();
        return Index < Requests.size() ? Requests[Index] : devsim::RecordedRequest();
    }

    Stream::CDevice& Device() { return *m_Session.Device(DevId); }

    CSimulatedSession m_Session;
};

TEST_F(DeviceStartTest, SubscribeListsTheChosenSignalsInIdOrder)
{
    ASSERT_EQ(AddSignal(2, "Not.Offered"), 0);
    ASSERT_EQ(AddSignal(5, Current), 0);
    ASSERT_EQ(AddSignal(0, Voltage), 0);
    m_Session.Simulator().PushReply(devsim::CommandReply::NoAnswer());
    // A long start time-out keeps a deadline pending while the device is destroyed below.
    ASSERT_EQ(Start(60000), 0);
    const devsim::RecordedRequest Subscribe = Request(0);
    EXPECT_EQ(Subscribe.RequestLine, "POST /rpc HTTP/1.1");
    EXPECT_EQ(Subscribe.Header("Content-Type"), "application/json");
    EXPECT_EQ(Subscribe.Body, "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"devsim.subscribe\","
                              "\"params\":[\"Connector1.Voltage\",\"Connector2.Current\"]}\n");
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::StartPrepared));
    EXPECT_EQ(AddSignal(6, Voltage), -4);
    EXPECT_EQ(QEL_Stream_DisconnectSessionDevice(m_Session.SesId(), DevId), 0);
}

TEST_F(DeviceStartTest, SubscribeWithoutSignalsCarriesNullParams)
{
    m_Session.Simulator().PushReply(devsim::CommandReply::NoAnswer());
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Request(0).Body, "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"devsim.subscribe\",\"params\":null}\n");
}

TEST_F(DeviceStartTest, EndOfStreamWhileStartPreparedSendsAgainWithANewId)
{
    ASSERT_EQ(AddSignal(0, Voltage), 0);
    devsim::CommandReply Close = devsim::CommandReply::CloseAfterRequest();
    m_Session.Simulator().PushReply(Close);
    m_Session.Simulator().PushReply(Close);
    m_Session.Simulator().PushReply(devsim::CommandReply::NoAnswer());
    ASSERT_EQ(Start(), 0);
    const std::string Params =
        ",\"jsonrpc\":\"2.0\",\"method\":\"devsim.subscribe\",\"params\":[\"Connector1.Voltage\"]}\n";
    EXPECT_EQ(Request(0).Body, "{\"id\":1" + Params);
    EXPECT_EQ(Request(1).Body, "{\"id\":2" + Params);
    EXPECT_EQ(Request(2).Body, "{\"id\":3" + Params);
    EXPECT_TRUE(m_Session.WaitForState(DevId, Stream::StartPrepared));
}

TEST_F(DeviceStartTest, StartWhoseCommandConnectionFailsEndsInError)
{
    ASSERT_EQ(AddSignal(0, Voltage), 0);
    m_Session.Simulator().RefuseCommands(true);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Error));
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::CommandClientError);
}

TEST_F(DeviceStartTest, SignalsTakeTheDeviceAndSessionOptions)
{
    ASSERT_EQ(QEL_Stream_SetSessionDeviceLegacyDataRateCalculation(m_Session.SesId(), DevId, true), 0);
    ASSERT_EQ(AddSignal(0, Voltage), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(m_Session.SesId(), DevId, 1, Current, 100.0, false), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(m_Session.SesId(), DevId, 2, "ignored", 100.0, true), 0);
    EXPECT_EQ(AddSignal(1, Voltage), -3);
    EXPECT_EQ(AddSignal(-1, Voltage), -3);
    EXPECT_EQ(QEL_Stream_InitSessionDeviceSignal(99, DevId, -1, Voltage), -3);
    EXPECT_EQ(QEL_Stream_SetSessionDeviceSignalBufferMinDuration(m_Session.SesId(), DevId, 0, 12), 0);
    EXPECT_EQ(QEL_Stream_SetSessionDeviceSignalBufferMinDuration(m_Session.SesId(), DevId, 9, 12), -3);
    EXPECT_EQ(QEL_Stream_SetSessionDeviceGroupBufferMinDuration(m_Session.SesId(), DevId, 100.0, 20), 0);

    const auto Plain = Device().GetSignal(0);
    const auto Member = Device().GetSignal(1);
    const auto TimeChannel = Device().GetSignal(2);
    ASSERT_TRUE(Plain && Member && TimeChannel);
    EXPECT_EQ(Plain->RingBuffersType, Stream::ValuesAndTimestamps);
    EXPECT_EQ(Plain->RingBuffersMinDuration, 12u);
    EXPECT_TRUE(Plain->QelTime);
    EXPECT_EQ(Member->RingBuffersType, Stream::Values);
    EXPECT_EQ(Member->GetPath(), Current);
    EXPECT_EQ(Member->SampleRateFreq, 100.0);
    EXPECT_EQ(Member->RingBuffersMinDuration, 20u);
    EXPECT_EQ(TimeChannel->RingBuffersType, Stream::Timestamps);
    EXPECT_EQ(TimeChannel->GetPath(), "");
    EXPECT_EQ(TimeChannel->GetSampleTick(), 42938496u);
    EXPECT_TRUE(QEL_Stream_HasSessionDeviceSignals(m_Session.SesId(), DevId));
    EXPECT_FALSE(QEL_Stream_HasSessionDeviceSignals(m_Session.SesId(), DevId + 1));
}

TEST_F(DeviceStartTest, TriggerTypeAboveZeroMakesTheDeviceTriggered)
{
    m_Session.Simulator().PushReply(devsim::CommandReply::NoAnswer());
    ASSERT_EQ(Start(0, -1), 0);
    EXPECT_FALSE(Device().IsTriggered());
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::StartPrepared));
    EXPECT_EQ(Start(0, 2), -4);
}

struct Answer
{
    const char* Name;
    devsim::CommandReply Reply;
    Flags VoltageFlags;
    Flags CurrentFlags;
};

devsim::CommandReply ResultReply(const Json::Value& Result)
{
    devsim::CommandReply Reply;
    Reply.Type = devsim::CommandReply::Kind::Result;
    Reply.Result = Result;
    return Reply;
}

Json::Value Paths(std::initializer_list<const char*> Items)
{
    Json::Value Array(Json::arrayValue);
    for (const char* Item : Items)
        Array.append(Item);
    return Array;
}

const Answer Answers[] = {
    {"Result", ResultReply(true), {true, true}, {true, true}},
    {"ResultZero", ResultReply(0), {true, true}, {true, true}},
    {"ErrorWithData", devsim::CommandReply::Error(-32000, "x", Paths({Current})), {true, true}, {false, false}},
    {"ErrorWithEmptyData", devsim::CommandReply::Error(-32000, "x", Paths({})), {true, true}, {true, true}},
    {"ErrorWithUnknownPath", devsim::CommandReply::Error(1, "x", Paths({"Other"})), {true, true}, {true, true}},
    {"ErrorWithoutData", devsim::CommandReply::Error(-32000, "x"), {true, false}, {true, false}},
    {"NotJson", devsim::CommandReply::WithBody("{"), {true, false}, {true, false}},
    {"RootNotAnObject", devsim::CommandReply::WithBody("[1]"), {true, false}, {true, false}},
    {"ErrorAsText", devsim::CommandReply::WithBody("{\"error\":\"bad\"}"), {true, false}, {true, false}},
    {"CodeAsObject",
     devsim::CommandReply::WithBody("{\"error\":{\"code\":{},\"data\":[\"Connector2.Current\"]}}"),
     {true, false},
     {true, false}},
    {"ResultNullAndNoError", devsim::CommandReply::WithBody("{\"result\":null}"), {true, false}, {true, false}},
};

class DeviceAnswerTest : public DeviceStartTest, public ::testing::WithParamInterface<Answer>
{
};

TEST_P(DeviceAnswerTest, SetsTheSubscribeFlags)
{
    const Answer& Case = GetParam();
    CLogCapture Log;
    ASSERT_EQ(AddSignal(0, Voltage), 0);
    ASSERT_EQ(AddSignal(1, Current), 0);
    m_Session.Simulator().PushReply(Case.Reply);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::StartPrepared));
    ASSERT_TRUE(Log.WaitForPrefix(Logger::TRACE, "RPC response "));
    const auto Expected = [&] {
        const auto Found = SignalFlags(Device());
        return Found.at(0) == Case.VoltageFlags && Found.at(1) == Case.CurrentFlags;
    };
    EXPECT_TRUE(qeltest::WaitUntil(Expected));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Expected());
    EXPECT_EQ(m_Session.State(DevId), Stream::StartPrepared);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceAnswerTest, ::testing::ValuesIn(Answers),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DeviceStartTest, RefusedPathHeldByTwoSignalsDropsOnlyTheLowerId)
{
    ASSERT_EQ(AddSignal(0, Voltage), 0);
    ASSERT_EQ(AddSignal(1, Current), 0);
    ASSERT_EQ(AddSignal(2, Current), 0);
    m_Session.Simulator().PushReply(devsim::CommandReply::Error(-32000, "x", Paths({Current})));
    ASSERT_EQ(Start(), 0);
    const std::map<int, Flags> Expected = {{0, {true, true}}, {1, {false, false}}, {2, {true, true}}};
    EXPECT_TRUE(qeltest::WaitUntil([&] { return SignalFlags(Device()) == Expected; }));
}

TEST_F(DeviceStartTest, StartThatIsNeverCompletedEndsAtTheStartTimeout)
{
    ASSERT_EQ(AddSignal(0, Voltage), 0);
    m_Session.Simulator().PushReply(devsim::CommandReply::Error(-32000, "x"));
    ASSERT_EQ(Start(300), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Error));
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::DeviceReadyTimeout);
    EXPECT_EQ(QEL_Stream_DisconnectSessionDevice(m_Session.SesId(), DevId), 0);
}

TEST_F(DeviceStartTest, ErrorObjectIsLogged)
{
    CLogCapture Log;
    ASSERT_EQ(AddSignal(0, Voltage), 0);
    m_Session.Simulator().PushReply(devsim::CommandReply::Error(-32000, "x", Paths({Voltage})));
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(Log.WaitFor(Logger::DEBUG, "Data[0]: Connector1.Voltage"));
    const auto Debug = Log.Messages(Logger::DEBUG);
    const auto First = std::find(Debug.begin(), Debug.end(), "JSON-RPC error object received!");
    ASSERT_NE(First, Debug.end());
    ASSERT_GE(Debug.end() - First, 4);
    EXPECT_EQ(First[1], "Code: -32000");
    EXPECT_EQ(First[2], "Message: x");
    EXPECT_EQ(First[3], "Data[0]: Connector1.Voltage");
}

TEST_F(DeviceStartTest, WrongTypedAnswerLeavesTheWorkerServingOtherDevices)
{
    CLogCapture Log;
    ASSERT_EQ(AddSignal(0, Voltage), 0);
    m_Session.Simulator().PushReply(devsim::CommandReply::WithBody("{\"error\":{\"code\":\"text\"}}"));
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(
        Log.WaitFor(Logger::WARN, "Command response with members of unexpected JSON types, handled as an error"));
    // The next device created after a full round of the pool shares this device's I/O service.
    Stream::CSystem& System = Stream::CSystem::Instance();
    for (std::size_t Index = 1; Index < System.GetAsyncIoCount(); ++Index)
        System.NextAsyncIo();
    ASSERT_TRUE(m_Session.ConnectInitialized(DevId + 1));
    EXPECT_EQ(m_Session.State(DevId), Stream::StartPrepared);
}
// A group of 100 Hz whose time channel's members the start refuses: a path the device does not
// offer, or one its answer names in "data". The time channel then holds nothing and the start
// goes on with the plain signal; in the control one member is accepted and feeds it.
struct RefusedGroup
{
    const char* Name;
    bool AnswerNamesTheMember;
    bool OneMemberAccepted;
    bool Groups;
    unsigned TimeoutMs;
};

class DeviceRefusedGroupTest : public DeviceStartTest, public ::testing::WithParamInterface<RefusedGroup>
{
protected:
    int AddGroupSignal(int SigId, const char* Path, bool TimeChannel)
    {
        return QEL_Stream_InitSessionDeviceGroupSignal(m_Session.SesId(), DevId, SigId, Path, 100.0, TimeChannel);
    }

    // Reads the plain signal until it gives values; false after the patience ran out.
    bool PlainSignalMeasures()
    {
        double Values[64];
        unsigned Read = 0;
        return qeltest::WaitUntil([&] {
            return QEL_Stream_ReadSessionDeviceSignalValues(m_Session.SesId(), DevId, 0, Values, 64, &Read) == 0 &&
                   Read > 0;
        });
    }

    bool IsMeasuring() const
    {
        const std::int32_t State = m_Session.State(DevId);
        return State == Stream::Running || State == Stream::Providing || State == Stream::Synchronized;
    }
};

TEST_P(DeviceRefusedGroupTest, TimeChannelOfRefusedMembersHoldsNothingBack)
{
    const RefusedGroup& Case = GetParam();
    Device().SetSampleRateGroups(Case.Groups);
    ASSERT_EQ(AddSignal(0, Voltage), 0);
    ASSERT_EQ(AddGroupSignal(1, "", true), 0);
    ASSERT_EQ(AddGroupSignal(2, Case.AnswerNamesTheMember ? Current : "Connector9.NotOffered", false), 0);
    if (Case.OneMemberAccepted)
    {
        ASSERT_EQ(AddGroupSignal(3, Current, false), 0);
    }
    if (Case.AnswerNamesTheMember)
    {
        devsim::CommandReply Refusal = devsim::CommandReply::Error(-32000, "x", Paths({Current}));
        Refusal.Execute = true;
        m_Session.Simulator().PushReply(Refusal);
    }
    const auto Started = std::chrono::steady_clock::now();
    ASSERT_EQ(Start(Case.TimeoutMs), 0);
    ASSERT_TRUE(qeltest::WaitUntil([&] { return IsMeasuring(); })) << "state " << m_Session.State(DevId);
    ASSERT_TRUE(PlainSignalMeasures());
    double Timestamps[16];
    unsigned Read = 0;
    const auto ReadTimeChannel = [&] {
        return QEL_Stream_ReadSessionDeviceSignalMeasurements(m_Session.SesId(), DevId, 1, Timestamps, 16, &Read, 0);
    };
    if (Case.OneMemberAccepted)
    {
        EXPECT_TRUE(qeltest::WaitUntil([&] { return ReadTimeChannel() == 0 && Read > 0; }));
    }
    else
    {
        EXPECT_EQ(ReadTimeChannel(), -100);
    }
    if (Case.TimeoutMs != 0)
    {
        // Past the time-out, the worker goes on decoding: a time-out that still ran has fired by then.
        while (std::chrono::steady_clock::now() < Started + std::chrono::milliseconds(Case.TimeoutMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(PlainSignalMeasures());
        ASSERT_TRUE(PlainSignalMeasures());
    }
    EXPECT_TRUE(IsMeasuring()) << "state " << m_Session.State(DevId);
    EXPECT_EQ(m_Session.ErrorCode(DevId), Stream::Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceRefusedGroupTest,
    ::testing::Values(RefusedGroup{"NotOffered", false, false, false, 0},
                      RefusedGroup{"NamedInTheAnswer", true, false, false, 0},
                      RefusedGroup{"NotOfferedWithTimeout", false, false, false, 3000},
                      RefusedGroup{"NamedInTheAnswerWithTimeout", true, false, false, 3000},
                      RefusedGroup{"NotOfferedWithGroupsAndTimeout", false, false, true, 3000},
                      RefusedGroup{"OneMemberAccepted", false, true, false, 0},
                      RefusedGroup{"OneMemberAcceptedWithTimeout", false, true, false, 3000}),
    [](const auto& Info) { return std::string(Info.param.Name); });
}  // namespace
