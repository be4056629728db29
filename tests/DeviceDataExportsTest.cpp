// Failures of the data side of an initialized device, seen through the exported functions
// against the simulated device.

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <json/value.h>

#include "base/Error.h"
#include "core/Device.h"
#include "devsim/Framing.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CLogCapture;
using qeltest::CSimulatedSession;

constexpr int DevId = 4;

// Builds the method and params object that the malformed rows below send as meta information.
// Params may be any JSON type, which lets a row pass an object or a string where the device
// expects something else.
Json::Value StreamMessage(const char* Method, const Json::Value& Params)
{
    Json::Value Message;
    Message["method"] = Method;
    Message["params"] = Params;
    return Message;
}

// One row per failure: Provoke acts on the simulator once the device is initialized, and the
// remaining fields say what the device must then report.
struct DataFailure
{
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold no
    // spaces or punctuation.
    const char* Name;
    std::function<void(devsim::Device&)> Provoke;
    Stream::EError Code;
    // Log text naming the cause, or nullptr when the row checks none.
    const char* ErrorRecord;
};

const DataFailure DataFailures[] = {
    {"StreamClosedByTheDevice", [](devsim::Device& Simulator) { Simulator.CloseDataConnections(); },
     Stream::DataClientError, nullptr},
    {"BlockTooBig",
     [](devsim::Device& Simulator) {
         // Only a header goes out, with no payload behind it, so the error has to arise from the
         // header alone.
         Simulator.SendRaw(devsim::EncodeBlockHeader(devsim::MetaBlock, 0, 32761, devsim::HeaderForm::Extended));
     },
     Stream::SignalDataBlockTooBig, nullptr},
    {"SilentStream", [](devsim::Device& Simulator) { Simulator.SetSilent(true); }, Stream::StreamAliveExpired,
     "Stream::CDeviceData::CheckDeadline: Stream alive expired"},
    {"FillNotAnArray",
     [](devsim::Device& Simulator) { Simulator.SendMeta(0, StreamMessage("fill", Json::Value(Json::objectValue))); },
     Stream::DataWorkerException,
     "Stream::CDeviceData::ProcessMetaInfo: Exception occurred: Fill params is not an array"},
    {"TimeWithoutStamp",
     [](devsim::Device& Simulator) { Simulator.SendMeta(0, StreamMessage("time", Json::Value(Json::objectValue))); },
     Stream::DataWorkerException,
     "Stream::CDeviceData::ProcessMetaInfo: Exception occurred: Missing time stamp object"},
    {"AvailableNotAnArray",
     [](devsim::Device& Simulator) { Simulator.SendMeta(0, StreamMessage("available", Json::Value("a"))); },
     Stream::DataWorkerException,
     "Stream::CDeviceData::ProcessMetaInfo: Exception occurred: Available params is not an array"},
};

class DeviceDataFailureTest : public ::testing::TestWithParam<DataFailure>
{
};

TEST_P(DeviceDataFailureTest, PutsTheDeviceIntoErrorWithItsCode)
{
    const DataFailure& Case = GetParam();
    devsim::DeviceConfig Config = CSimulatedSession::DefaultConfig();
    // "alive" 0.05 announces a watchdog period of one second; the device keeps it fed.
    Config.AliveInterval = 0.05;
    CSimulatedSession Session(Config);
    CLogCapture Log;
    // Stops here if initialization fails, as a later error would then not come from the data side.
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    Case.Provoke(Session.Simulator());
    // The failure surfaces asynchronously, so the code is read only after the state has changed.
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Error));
    EXPECT_EQ(Session.ErrorCode(DevId), Case.Code);
    // The exported function returns the mapped code, not the raw enum value.
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(Session.SesId(), DevId), MapErrorCode(Case.Code));
    EXPECT_TRUE(Log.WaitFor(Logger::ERROR, "Error state reached, code: " + std::to_string(Case.Code)));
    if (Case.ErrorRecord != nullptr)
    {
        // No wait is needed: the cause is expected in the log before the state record awaited
        // above.
        EXPECT_TRUE(Log.Contains(Logger::ERROR, Case.ErrorRecord));
    }
    // The data side reports once: the close it makes itself is no second failure.
    const auto Errors = Log.Messages(Logger::ERROR);
    EXPECT_EQ(std::count(Errors.begin(), Errors.end(), "Error state reached, code: " + std::to_string(Case.Code)), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceDataFailureTest, ::testing::ValuesIn(DataFailures),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Counterpart of the SilentStream row: same interval, but the simulator is never silenced.
TEST(DeviceDataExportsTest, FedWatchdogKeepsTheDeviceInitialized)
{
    devsim::DeviceConfig Config = CSimulatedSession::DefaultConfig();
    Config.AliveInterval = 0.05;
    CSimulatedSession Session(Config);
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    // Must outlast the one-second watchdog period: after 1.5 s an unfed watchdog would have
    // expired, while a sleep below 1 s would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Session.State(DevId), Stream::Initialized);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(Session.SesId(), DevId), 0);
}
}  // namespace
