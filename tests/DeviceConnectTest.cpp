// Connecting, the readiness check, the connect deadline, disconnect and reconnect, through the
// exported functions against the simulated device.

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "base/Error.h"
#include "core/Device.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/LoopbackAddress.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CLogCapture;
using qeltest::CSimulatedSession;

constexpr int DevId = 3;

Json::Value InitMessage(const Json::Value& Params)
{
    Json::Value Message;
    Message["method"] = "init";
    Message["params"] = Params;
    return Message;
}

Json::Value InitParams(unsigned short CommandPort)
{
    Json::Value Params;
    Params["streamId"] = "devsim";
    Params["supported"]["alive"] = 1;
    Json::Value& Http = Params["commandInterfaces"]["jsonrpc-http"];
    Http["httpVersion"] = "1.1";
    Http["httpPath"] = "/rpc";
    Http["port"] = CommandPort;
    return Params;
}

devsim::DeviceConfig SilentConfig()
{
    devsim::DeviceConfig Config = CSimulatedSession::DefaultConfig();
    Config.SendStreamMeta = false;
    return Config;
}

TEST(DeviceConnectTest, ReachesInitializedAfterTheReadinessCheck)
{
    CSimulatedSession Session;
    CLogCapture Log;
    ASSERT_EQ(Session.Connect(DevId), 0);
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Initialized));
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);
    // The simulator counts the accept on its own thread, maybe after the device saw the close.
    EXPECT_TRUE(Session.Simulator().WaitForCommandConnections(1));
    EXPECT_TRUE(Session.Simulator().Requests().empty());
    EXPECT_TRUE(Log.Contains(Logger::INFO, "Device stream ready"));
    // The record follows the state change on the worker thread.
    EXPECT_TRUE(Log.WaitFor(Logger::INFO, "Initialized state reached"));
}

struct ConnectFailure
{
    const char* Name;
    bool StreamMeta;
    std::function<void(devsim::Device&)> BeforeConnect;
    std::function<void(devsim::Device&)> AfterConnect;
    unsigned TimeoutMs;
    Stream::EError Code;
    const char* ErrorRecord;
};

void Nothing(devsim::Device&)
{
}

void SendInit(devsim::Device& Simulator, const Json::Value& Params)
{
    ASSERT_TRUE(Simulator.WaitForDataConnections(1));
    Simulator.SendMeta(0, InitMessage(Params));
}

const ConnectFailure ConnectFailures[] = {
    {"NoInitBeforeTheDeadline", false, Nothing, Nothing, 300, Stream::DeviceReadyTimeout,
     "Stream::CDevice::CheckDeadline: Timeout expired"},
    {"DataPortRefused", true, [](devsim::Device& Simulator) { Simulator.RefuseData(true); }, Nothing, 0,
     Stream::DataClientError, nullptr},
    {"CommandPortRefused", true, [](devsim::Device& Simulator) { Simulator.RefuseCommands(true); }, Nothing, 500,
     Stream::DeviceReadyTimeout, "Stream::CDevice::CheckDeadline: Timeout expired"},
    {"InitParamsNotAnObject", false, Nothing,
     [](devsim::Device& Simulator) { SendInit(Simulator, Json::Value(Json::arrayValue)); }, 0,
     Stream::DataWorkerException,
     "Stream::CDeviceData::ProcessMetaInfo: Exception occurred: Init params is not an object"},
    {"UnknownCommandInterface", false, Nothing,
     [](devsim::Device& Simulator) {
         Json::Value Params = InitParams(Simulator.CommandPort());
         Params["commandInterfaces"] = Json::Value(Json::objectValue);
         Params["commandInterfaces"]["ftp"] = 1;
         SendInit(Simulator, Params);
     },
     0, Stream::DataWorkerException,
     "Stream::CDeviceData::ProcessMetaInfo: Exception occurred: Unknown or missing connection object"},
};

class DeviceConnectFailureTest : public ::testing::TestWithParam<ConnectFailure>
{
};

TEST_P(DeviceConnectFailureTest, EndsInErrorWithItsCode)
{
    const ConnectFailure& Case = GetParam();
    devsim::DeviceConfig Config = CSimulatedSession::DefaultConfig();
    Config.SendStreamMeta = Case.StreamMeta;
    CSimulatedSession Session(Config);
    CLogCapture Log;
    Case.BeforeConnect(Session.Simulator());
    ASSERT_EQ(Session.Connect(DevId, Case.TimeoutMs), 0);
    Case.AfterConnect(Session.Simulator());
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Error));
    EXPECT_EQ(Session.ErrorCode(DevId), Case.Code);
    EXPECT_TRUE(Log.WaitFor(Logger::ERROR, "Error state reached, code: " + std::to_string(Case.Code)));
    if (Case.ErrorRecord != nullptr)
    {
        EXPECT_TRUE(Log.Contains(Logger::ERROR, Case.ErrorRecord));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceConnectFailureTest, ::testing::ValuesIn(ConnectFailures),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DeviceConnectTest, WithoutInitAndWithoutLimitStaysIdle)
{
    CSimulatedSession Session(SilentConfig());
    ASSERT_EQ(Session.Connect(DevId, 0), 0);
    ASSERT_TRUE(Session.Simulator().WaitForDataConnections(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Session.State(DevId), Stream::Idle);
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);
}

TEST(DeviceConnectTest, ReconnectLeavesErrorAndDisconnectRemoves)
{
    CSimulatedSession Session;
    Session.Simulator().RefuseData(true);
    ASSERT_EQ(Session.Connect(DevId), 0);
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Error));
    EXPECT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 0, "Connector1.Voltage"), -2);
    EXPECT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), DevId, 0, 0), -2);

    Session.Simulator().RefuseData(false);
    ASSERT_EQ(QEL_Stream_ReconnectSessionDevice(Session.SesId(), DevId), 0);
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Initialized));
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);

    EXPECT_EQ(QEL_Stream_DisconnectSessionDevice(Session.SesId(), DevId), 0);
    EXPECT_EQ(Session.Device(DevId), nullptr);
    EXPECT_EQ(QEL_Stream_DisconnectSessionDevice(Session.SesId(), DevId), -3);
    EXPECT_EQ(QEL_Stream_ReconnectSessionDevice(Session.SesId(), DevId), -3);
}

TEST(DeviceConnectTest, ReconnectDropsTheSignalsAndConnectsAgain)
{
    CSimulatedSession Session;
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    ASSERT_EQ(QEL_Stream_ReconnectSessionDevice(Session.SesId(), DevId), 0);
    EXPECT_FALSE(QEL_Stream_HasSessionDeviceSignals(Session.SesId(), DevId));
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Initialized));
    EXPECT_TRUE(Session.Simulator().WaitForDataConnections(2));
}

TEST(DeviceConnectTest, DeviceIdsAreUniquePerSession)
{
    CSimulatedSession Session;
    ASSERT_EQ(Session.Connect(DevId), 0);
    EXPECT_EQ(Session.Connect(DevId), -3);
    ASSERT_EQ(QEL_Stream_InitSession(Session.SesId() + 1), 0);
    const auto Services = Session.Services();
    EXPECT_EQ(
        QEL_Stream_ConnectSessionDevice(Session.SesId() + 1, DevId, "127.0.0.1", Services.data(), Services.size(), 0),
        0);
    EXPECT_EQ(
        QEL_Stream_ConnectSessionDevice(Session.SesId() + 2, DevId, "127.0.0.1", Services.data(), Services.size(), 0),
        -3);
}

TEST(DeviceConnectTest, ServiceTableIsLoggedAsUsed)
{
    CSimulatedSession Session;
    CLogCapture Log;
    const char* const Name = "QEL_Stream_ConnectSessionDevice";
    // The built-in table's 7411 at an address of this process's own reaches no other program.
    const std::string Address = qeltest::OwnLoopbackAddress();
    ASSERT_EQ(QEL_Stream_ConnectSessionDevice(Session.SesId(), 1, Address.c_str(), nullptr, 0, 0), 0);
    EXPECT_TRUE(Log.Contains(Logger::TRACE, std::string(Name) + " - NumServices: 2"));
    EXPECT_TRUE(Log.Contains(Logger::TRACE, std::string(Name) + " - Service: daqStream Port: 7411"));
    EXPECT_TRUE(Log.Contains(Logger::TRACE, std::string(Name) + " - Service: http Port: 80"));

    const QEL_Stream_Service Three[] = {{"daqStream", Session.Simulator().DataPort()}, {"b", 2}, {"c", 3}};
    ASSERT_EQ(QEL_Stream_ConnectSessionDevice(Session.SesId(), 2, "127.0.0.1", Three, 3, 0), 0);
    const auto ServiceRecords = [&] {
        std::vector<std::string> Found;
        for (const std::string& Message : Log.Messages(Logger::TRACE))
            if (Message.rfind(std::string(Name) + " - Service: ", 0) == 0)
                Found.push_back(Message.substr(std::string(Name).size()));
        return Found;
    };
    const std::vector<std::string> Services = ServiceRecords();
    ASSERT_EQ(Services.size(), 5u);
    EXPECT_EQ(Services[2], " - Service: daqStream Port: " + std::to_string(Session.Simulator().DataPort()));
    EXPECT_EQ(Services[3], " - Service: b Port: 2");
    EXPECT_EQ(Services[4], " - Service: c Port: 3");

    // A refused duplicate logs no service records.
    EXPECT_EQ(QEL_Stream_ConnectSessionDevice(Session.SesId(), 2, "127.0.0.1", Three, 3, 0), -3);
    EXPECT_EQ(ServiceRecords().size(), 5u);
}

TEST(DeviceConnectTest, ArgumentsThatCannotBeReadAreRefused)
{
    CSimulatedSession Session;
    QEL_Stream_Service Unterminated;
    std::memset(Unterminated.Name, 'x', sizeof(Unterminated.Name));
    Unterminated.Port = 1;
    EXPECT_EQ(QEL_Stream_ConnectSessionDevice(Session.SesId(), 1, nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(QEL_Stream_ConnectSessionDevice(Session.SesId(), 1, "127.0.0.1", nullptr, 1, 0), -1);
    EXPECT_EQ(QEL_Stream_ConnectSessionDevice(Session.SesId(), 1, "127.0.0.1", &Unterminated, 1, 0), -1);
    EXPECT_EQ(Session.Device(1), nullptr);
}

TEST(DeviceConnectTest, ConnectingAConnectedDeviceAgainChangesNothing)
{
    CSimulatedSession Session;
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    const Stream::CDeviceData* Data = Session.Device(DevId)->GetDataObject();
    EXPECT_EQ(QEL_Stream_ConnectSession(Session.SesId(), 0), 0);
    EXPECT_EQ(Session.Device(DevId)->GetDataObject(), Data);
    EXPECT_EQ(Session.State(DevId), Stream::Initialized);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Session.Simulator().AcceptedDataConnections(), 1u);
}

TEST(DeviceConnectTest, RepeatedInitStartsNothing)
{
    CSimulatedSession Session;
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    const std::size_t Before = Session.Simulator().AcceptedCommandConnections();
    Session.Simulator().SendMeta(0, InitMessage(InitParams(Session.Simulator().CommandPort())));
    ASSERT_TRUE(Session.Simulator().WaitForCommandConnections(Before + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Session.Simulator().Requests().empty());
    EXPECT_EQ(Session.State(DevId), Stream::Initialized);
    EXPECT_TRUE(QEL_Stream_HasSessionDeviceSignals(Session.SesId(), DevId));
}

TEST(DeviceConnectTest, DisconnectChecksTheState)
{
    CSimulatedSession Session(SilentConfig());
    ASSERT_EQ(Session.Connect(DevId), 0);
    EXPECT_EQ(QEL_Stream_StopSessionDevice(Session.SesId(), DevId), -4);
    EXPECT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), DevId, 0, 0), -4);
    EXPECT_EQ(QEL_Stream_DisconnectSessionDevice(Session.SesId(), DevId), 0);
    EXPECT_EQ(QEL_Stream_DisconnectSessionDevice(Session.SesId() + 1, DevId), -3);
}
}  // namespace
