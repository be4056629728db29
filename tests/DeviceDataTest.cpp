/*
 * Drives a Stream::CDeviceData with blocks from a simulated device and checks what they leave in
 * the object, in the log and in the device object that receives its callbacks. The stream is
 * handled on an I/O thread while the test thread looks on, so a test sends its metadata, waits
 * with Settle, WaitUntil or WaitForError, and only then reads the results. The fixture tests share
 * one connected object and a log capture. The DeviceDataConnect tests build the object themselves,
 * because they are about its connecting and its destruction. AlivePeriodTest needs no stream at
 * all.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Logger.h"
#include "core/DeviceData.h"
#include "devsim/Device.h"
#include "support/CaseName.h"
#include "support/DataServices.h"
#include "support/IoThread.h"
#include "support/LogCapture.h"
#include "support/ParseJson.h"
#include "support/RecordingDevice.h"
#include "support/SimulatedDataObject.h"
#include "support/WaitUntil.h"
#include "transport/AsyncIo.h"
#include "transport/CommunicationServices.h"
#include "transport/ConnectionObject.h"

namespace
{
using namespace std::chrono_literals;
using Stream::NtpTime;

using qeltest::CRecordingDevice;
using qeltest::DataServices;
using qeltest::ParseJson;
using qeltest::QuietConfig;
using qeltest::WaitUntil;

// Adds path listing and log capture to the simulated connection. Derived members are built after
// those of the base and destroyed before them.
class DeviceDataTest : public qeltest::CSimulatedDataObject
{
protected:
    // Returns the listed paths in the object's own order, at most MaxCount of them. Copy and count
    // are two separate calls, so the stream has to be settled first: a path arriving between them
    // would be counted without having been copied.
    std::vector<std::string> AvailablePaths(std::size_t MaxCount = 16) const
    {
        std::vector<char[128]> Slots(MaxCount);
        // The filler is not zero, so the terminator that ends each string below must have been
        // written by the copy.
        for (auto& Slot : Slots)
            std::memset(Slot, 'x', sizeof Slot);
        m_Data->CopyAvailableSignalPaths(Slots.data(), MaxCount);
        std::vector<std::string> Paths;
        // The object may hold more paths than there are slots; the smaller number keeps the loop
        // inside Slots.
        const std::size_t Count = std::min(MaxCount, m_Data->GetAvailableSignalPathCount());
        for (std::size_t Index = 0; Index < Count; ++Index)
            Paths.emplace_back(Slots[Index]);
        return Paths;
    }

    qeltest::CLogCapture m_Log;
};

// Carries the three members an "init" must have: a stream id, the supported features and the
// command interfaces. The rejection table below shows the failure for each one left out.
const char* const kInit =
    R"({"method":"init","params":{"streamId":"s1","supported":{"fill":true},)"
    R"("commandInterfaces":{"jsonrpc-http":{"httpVersion":"1.1","httpPath":"/rpc","port":8080}}}})";

// Here the simulator sends its own metadata on connecting, as SendStreamMeta is set in the
// configuration, and the test sends none by hand.
TEST_F(DeviceDataTest, DeviceStreamMetaInformationReachesTheDevice)
{
    devsim::DeviceConfig Config = QuietConfig();
    Config.SendStreamMeta = true;
    Config.StreamId = "dev42";
    for (const char* Path : {"Rack/Ch1", "Rack/Ch2"})
    {
        devsim::SignalConfig Signal;
        Signal.Path = Path;
        Config.Signals.push_back(Signal);
    }
    Connect(Config);
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Inits.load() == 1; }));
    Settle(11);
    EXPECT_EQ(m_Data->GetStreamId(), "dev42");
    EXPECT_EQ(AvailablePaths(), (std::vector<std::string>{"Rack/Ch1", "Rack/Ch2"}));
    EXPECT_TRUE(m_Data->IsSignalPathAvailable("Rack/Ch2"));
    // "Rack/Ch" is a prefix of both listed paths, so this fails if the lookup compares anything
    // less than the whole path.
    EXPECT_FALSE(m_Data->IsSignalPathAvailable("Rack/Ch"));
    EXPECT_TRUE(m_Device.GetErrors().empty());
}

TEST_F(DeviceDataTest, InitStoresStreamIdAndCommandInterface)
{
    Connect();
    SendStreamMeta(kInit);
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Inits.load() == 1; }));
    EXPECT_EQ(m_Data->GetStreamId(), "s1");
    // A repeated "init" replaces the description and tells the device again.
    SendStreamMeta(kInit);
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Inits.load() == 2; }));
    Settle(1);
    EXPECT_TRUE(m_Device.GetErrors().empty());
}

// The current level follows each message, down as well as up: 5, then 3. The maximum stays at 5
// until it is reset explicitly.
TEST_F(DeviceDataTest, FillLevelsKeepTheLargestValue)
{
    Connect();
    Settle(5);
    Settle(3);
    EXPECT_EQ(m_Data->GetCurrFillLevel(), 3u);
    EXPECT_EQ(m_Data->GetMaxFillLevel(), 5u);
    // An empty array is a valid message and reads as level 0. The level was 3 before, so the wait
    // can only end once this message has been handled.
    SendStreamMeta(R"({"method":"fill","params":[]})");
    ASSERT_TRUE(WaitUntil([&] { return m_Data->GetCurrFillLevel() == 0; }));
    EXPECT_EQ(m_Data->GetMaxFillLevel(), 5u);
    m_Data->ResetFillLevels();
    EXPECT_EQ(m_Data->GetMaxFillLevel(), 0u);
}

// The first message leaves a, b: the empty path is dropped and the second "a" is not listed again.
// The next one adds only "c", at the end, giving a, b, c.
TEST_F(DeviceDataTest, AvailablePathsFollowTheStreamEachListedOnce)
{
    Connect();
    SendStreamMeta(R"({"method":"available","params":["a","","b","a"]})");
    SendStreamMeta(R"({"method":"available","params":["b","c","a"]})");
    Settle(1);
    EXPECT_EQ(AvailablePaths(), (std::vector<std::string>{"a", "b", "c"}));
    // Only "a" is listed; the unknown "x" and the empty path are passed over without an error, and
    // the rest keep their order.
    SendStreamMeta(R"({"method":"unavailable","params":["a","x",""]})");
    Settle(2);
    EXPECT_EQ(AvailablePaths(), (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(m_Data->IsSignalPathAvailable("a"));
    // A path that has left comes back at the end.
    SendStreamMeta(R"({"method":"available","params":["a"]})");
    Settle(3);
    EXPECT_EQ(AvailablePaths(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(m_Data->IsSignalPathAvailable("a"));
}

// A slot has 128 characters, so a path of 200 comes back as its first 127 and the terminator.
TEST_F(DeviceDataTest, AvailablePathsAreCutToTheirSlots)
{
    Connect();
    const std::string Long(200, 'p');
    SendStreamMeta(R"({"method":"available","params":["first",")" + Long + R"("]})");
    Settle(1);
    EXPECT_EQ(AvailablePaths(), (std::vector<std::string>{"first", std::string(127, 'p')}));
    char Untouched[1][128];
    std::memset(Untouched, 'x', sizeof Untouched);
    // With room for no paths the copy must not write, not even a terminator into the first slot.
    m_Data->CopyAvailableSignalPaths(Untouched, 0);
    EXPECT_EQ(Untouched[0][0], 'x');
}

// The adjustment of 3 s is added to the 100 s of the stamp. Seconds fill the upper 32 bits and the
// fraction the lower ones, hence (103 << 32) + 5; the sub-fraction 9 is kept apart and passes
// through unchanged.
TEST_F(DeviceDataTest, TimeAddsTheTimestampAdjustment)
{
    Connect(QuietConfig(), NtpTime::FromSeconds(3));
    SendStreamMeta(R"({"method":"time","params":{"stamp":{"type":"ntp","seconds":100,"fraction":5,"subFraction":9}}})");
    Settle(1);
    EXPECT_EQ(m_Data->GetDeviceTime(), (NtpTime{(103ull << 32) + 5, 9}));
}

// Without a "time" message there is no reference to count from, so advancing leaves the time at
// its zero value.
TEST_F(DeviceDataTest, StartBeforeAnyTimeReferenceAddsNoUptime)
{
    Connect();
    Settle(1);
    m_Data->AdvanceDeviceTime();
    EXPECT_EQ(m_Data->GetDeviceTime(), NtpTime());
}

// The half second between the two messages tells the references apart: an uptime counted from the
// apiVersion would add at least 0.5 s, more than the short span measured around the "time"
// message.
TEST_F(DeviceDataTest, StartAdvancesTheDeviceTimeFromTheLastTimeMessage)
{
    Connect();
    SendStreamMeta(R"({"method":"apiVersion","params":["1.0"]})");
    Settle(1);
    std::this_thread::sleep_for(500ms);
    // Taken before the send, as Advanced is taken after the call, so the span encloses whatever
    // the object measured and the upper bound holds on a slow machine too.
    const auto Sent = std::chrono::steady_clock::now();
    SendStreamMeta(R"({"method":"time","params":{"stamp":{"type":"ntp","seconds":100}}})");
    Settle(2);
    m_Data->AdvanceDeviceTime();
    const auto Advanced = std::chrono::steady_clock::now();
    // No more than the time since the message was sent, however long the apiVersion is past.
    const NtpTime Added = m_Data->GetDeviceTime() - NtpTime::FromSeconds(100);
    EXPECT_LE(Added.ToSeconds(), std::chrono::duration<double>(Advanced - Sent).count());
    EXPECT_GE(m_Data->GetDeviceTime(), NtpTime::FromSeconds(100));
}

// Complements the upper bound of the test before: the time must really move. The 20 ms pause makes
// sure there is something to add.
TEST_F(DeviceDataTest, StartAfterApiVersionAdvancesTheDeviceTime)
{
    Connect();
    SendStreamMeta(R"({"method":"apiVersion","params":["1.0"]})");
    SendStreamMeta(R"({"method":"time","params":{"stamp":{"type":"ntp","seconds":100}}})");
    Settle(1);
    std::this_thread::sleep_for(20ms);
    m_Data->AdvanceDeviceTime();
    EXPECT_GT(m_Data->GetDeviceTime(), NtpTime::FromSeconds(100));
}

// Sends input that is neither applied nor reported to the device: missing or null params, a method
// in the wrong case, an "alive" without a watchdog, no method, a bare null, an unknown meta type,
// broken JSON, a block that is too short and measurement data for a signal nobody set up.
TEST_F(DeviceDataTest, IgnoredMessagesChangeNothing)
{
    Connect();
    SendStreamMeta(R"({"method":"time"})");
    SendStreamMeta(R"({"method":"time","params":null})");
    SendStreamMeta(R"({"method":"Fill","params":[9]})");
    SendStreamMeta(R"({"method":"alive","params":[]})");
    SendStreamMeta(R"({"params":[9]})");
    SendStreamMeta("null");
    m_Simulator->SendMetaText(0, R"({"method":"fill","params":[9]})", 3);
    m_Simulator->SendMetaText(0, "{");
    // The length is given explicitly, since a string built from the literal alone would end at the
    // first zero byte and be empty.
    m_Simulator->SendBlock(devsim::MetaBlock, 0, std::string("\0\0", 2));
    m_Simulator->SendBlock(devsim::MeasurementBlock, 5, "abcdefgh");
    Settle(4);
    // The ignored messages carry the level 9. A maximum of 4, from Settle, shows that none of them
    // was taken as a fill level.
    EXPECT_EQ(m_Data->GetMaxFillLevel(), 4u);
    EXPECT_EQ(m_Data->GetDeviceTime(), NtpTime());
    EXPECT_TRUE(m_Device.GetErrors().empty());
    EXPECT_EQ(m_Device.Inits.load(), 0);
    EXPECT_TRUE(m_Log.Contains(Logger::TRACE, "0: unknown type of meta info: 3"));
    // Only the start is compared, because the rest of the line is the parser's own description of
    // the error.
    EXPECT_TRUE(m_Log.WaitForPrefix(Logger::WARN, "0: { -> failed to parse: "));
    EXPECT_TRUE(m_Log.Contains(Logger::WARN, "0: meta info block too short for its type: 2 bytes"));
}

// One metadata message and the exception text it must lead to. The text also names the test case.
struct Rejection
{
    const char* Message;
    const char* Text;
};

class DeviceDataRejection : public DeviceDataTest, public ::testing::WithParamInterface<Rejection>
{
};

// The log is read without a wait of its own, so the entry must be written before the device is
// told of the error.
TEST_P(DeviceDataRejection, ReportsADataWorkerExceptionWithItsText)
{
    Connect();
    SendStreamMeta(GetParam().Message);
    ASSERT_TRUE(m_Device.WaitForError(Stream::DataWorkerException));
    EXPECT_EQ(m_Log.Count(Logger::ERROR,
                          std::string("Stream::CDeviceData::ProcessMetaInfo: Exception occurred: ") + GetParam().Text),
              1u);
    EXPECT_EQ(m_Device.GetErrors(), std::vector<Stream::EError>{Stream::DataWorkerException});
}

// Some texts are the code's own checks, others, such as "LargestInt out of UInt range" for -1, are
// JsonCpp's and follow its wording. The texts must stay distinct, because the case names are made
// from them and gtest does not accept a name twice. In the last row the message is an array, so
// looking up a member by name already throws.
INSTANTIATE_TEST_SUITE_P(
    StreamMeta, DeviceDataRejection,
    ::testing::Values(
        Rejection{R"({"method":"init","params":[1]})", "Init params is not an object"},
        Rejection{R"({"method":"init","params":{"supported":{}}})", "Missing init stream id value"},
        Rejection{R"({"method":"init","params":{"streamId":"s"}})", "Missing init supported features object"},
        Rejection{R"({"method":"init","params":{"streamId":"s","supported":{}}})",
                  "Missing init command interfaces object"},
        Rejection{R"({"method":"init","params":{"streamId":"s","supported":{},"commandInterfaces":{"x":{}}}})",
                  "Unknown or missing connection object"},
        Rejection{R"({"method":"init","params":{"streamId":"s","supported":{"alive":"x"},"commandInterfaces":{}}})",
                  "Value is not convertible to double."},
        Rejection{R"({"method":"init","params":{"streamId":"s","supported":{"fill":[]},"commandInterfaces":{}}})",
                  "Value is not convertible to bool."},
        Rejection{R"({"method":"apiVersion","params":{}})", "Version params is not an array"},
        Rejection{R"({"method":"apiVersion","params":[]})", "Missing version value"},
        Rejection{R"({"method":"available","params":{}})", "Available params is not an array"},
        Rejection{R"({"method":"available","params":[{}]})", "Type is not convertible to string"},
        Rejection{R"({"method":"unavailable","params":5})", "Unavailable params is not an array"},
        Rejection{R"({"method":"time","params":[]})", "Time params is not an object"},
        Rejection{R"({"method":"time","params":{}})", "Missing time stamp object"},
        Rejection{R"({"method":"time","params":{"stamp":{"type":"utc"}}})", "Unknown or missing time object type"},
        Rejection{R"({"method":"fill","params":{}})", "Fill params is not an array"},
        Rejection{R"({"method":"fill","params":[-1]})", "LargestInt out of UInt range"},
        Rejection{R"([1])", "in Json::Value::find(begin, end): requires objectValue or nullValue"}),
    [](const ::testing::TestParamInfo<Rejection>& Info) { return qeltest::CaseName(Info.param.Text); });

// The stream id is stored before the missing "supported" is noticed, and it is not rolled back.
// The device hears of the error but gets no init.
TEST_F(DeviceDataTest, RejectedInitKeepsWhatItStoredBefore)
{
    Connect();
    SendStreamMeta(R"({"method":"init","params":{"streamId":"kept"}})");
    ASSERT_TRUE(m_Device.WaitForError(Stream::DataWorkerException));
    EXPECT_EQ(m_Data->GetStreamId(), "kept");
    EXPECT_EQ(m_Device.Inits.load(), 0);
}

// Offers three reasons for an error: two invalid messages and the closed connection, which reports
// DataClientError when it comes alone. Only the first may get through.
TEST_F(DeviceDataTest, OnlyTheFirstFailureReachesTheDevice)
{
    Connect();
    // Both in one write, so that the second is cut from the same receive as the first.
    m_Simulator->SendRaw(devsim::EncodeMetaBlock(0, ParseJson(R"({"method":"fill","params":{}})")) +
                         devsim::EncodeMetaBlock(0, ParseJson(R"({"method":"time","params":[]})")));
    m_Simulator->CloseDataConnections();
    ASSERT_TRUE(m_Device.WaitForError(Stream::DataWorkerException));
    ASSERT_TRUE(m_Simulator->WaitForNoDataConnection());
    // Destroying the object before reading the list makes it final; a second report could
    // otherwise still arrive after the comparison.
    m_Data.reset();
    EXPECT_EQ(m_Device.GetErrors(), std::vector<Stream::EError>{Stream::DataWorkerException});
}

TEST_F(DeviceDataTest, StreamClosedByTheDeviceReportsADataClientError)
{
    Connect();
    m_Simulator->CloseDataConnections();
    ASSERT_TRUE(m_Device.WaitForError(Stream::DataClientError));
}

// Only the header is sent and no body follows, so the error has to come from the announced 40000
// bytes alone.
TEST_F(DeviceDataTest, OversizedBlockReportsBlockTooBig)
{
    Connect();
    m_Simulator->SendRaw(devsim::EncodeBlockHeader(devsim::MetaBlock, 0, 40000, devsim::HeaderForm::Extended));
    ASSERT_TRUE(m_Device.WaitForError(Stream::SignalDataBlockTooBig));
}

// The port belonged to a simulated device that is destroyed at the end of the inner block, so
// nothing listens there when Data connects. The refusal arrives through the device callback, not
// from Start.
TEST(DeviceDataConnect, RefusedDataPortReportsADataClientError)
{
    // The I/O thread and the device are declared before Data and so outlive it, as it works with
    // both until its destructor is done.
    qeltest::CIoThread IoWorker;
    CRecordingDevice Device;
    unsigned short Port = 0;
    {
        devsim::Device Closed;
        Port = Closed.DataPort();
    }
    Stream::CDeviceData Data("127.0.0.1", DataServices(Port), &Device, IoWorker.Io(), NtpTime());
    Data.Start();
    ASSERT_TRUE(Device.WaitForError(Stream::DataClientError));
}

// Closing the connection from this side is no failure: the simulator sees it go, but the device
// gets no error.
TEST(DeviceDataConnect, DestroyedWithoutAnythingFromTheStream)
{
    qeltest::CIoThread IoWorker;
    CRecordingDevice Device;
    devsim::Device Simulator(QuietConfig());
    {
        Stream::CDeviceData Data("127.0.0.1", DataServices(Simulator.DataPort()), &Device, IoWorker.Io(), NtpTime());
        Data.Start();
        // Makes sure that the destructor meets an established connection and not a pending
        // connect.
        ASSERT_TRUE(Simulator.WaitForDataConnections(1));
    }
    EXPECT_TRUE(Simulator.WaitForNoDataConnection());
    EXPECT_TRUE(Device.GetErrors().empty());
}

// Up to 400 messages are under way and the test waits for just the first init, so the destructor
// can run while later ones are still being received.
TEST(DeviceDataConnect, DestroyedWhileTheStreamDelivers)
{
    qeltest::CIoThread IoWorker;
    CRecordingDevice Device;
    devsim::Device Simulator(QuietConfig());
    {
        Stream::CDeviceData Data("127.0.0.1", DataServices(Simulator.DataPort()), &Device, IoWorker.Io(), NtpTime());
        Data.Start();
        ASSERT_TRUE(Simulator.WaitForDataConnections(1));
        for (int Message = 0; Message < 200; ++Message)
        {
            Simulator.SendMeta(0, ParseJson(kInit));
            Simulator.SendMeta(0, ParseJson(R"({"method":"available","params":["a","b"]})"));
        }
        ASSERT_TRUE(WaitUntil([&] { return Device.Inits.load() > 0; }));
    }
    EXPECT_TRUE(Device.GetErrors().empty());
}

TEST(DeviceDataConnect, DestroyedAfterItsServiceStopped)
{
    auto AsyncIo = std::make_shared<Stream::CAsyncIo>();
    std::thread Thread([&] { AsyncIo->GetIoService().run(); });
    CRecordingDevice Device;
    devsim::Device Simulator(QuietConfig());
    auto Data = std::make_unique<Stream::CDeviceData>("127.0.0.1", DataServices(Simulator.DataPort()), &Device, AsyncIo,
                                                      NtpTime());
    Data->Start();
    ASSERT_TRUE(Simulator.WaitForDataConnections(1));
    // A stopped service lets run return, so the join below ends, and handlers still queued are no
    // longer called.
    AsyncIo->GetIoService().stop();
    Thread.join();
    AsyncIo->Stop();
    // No worker serves the service any more: the destructor must not wait for one.
    Data.reset();
    EXPECT_TRUE(Device.GetErrors().empty());
}

// An alive interval of 0 still gives a watchdog, with the shortest whole period: 0 * 8 + 1 = 1
// second.
const char* const kInitAliveZero = R"({"method":"init","params":{"streamId":"s1","supported":{"alive":0},)"
                                   R"("commandInterfaces":{"jsonrpc-http":{"port":8080}}}})";

// After the init the stream stays silent and the one-second period runs out. The later pause of
// 1.5 s is longer than that period, so a watchdog armed again would add a second error.
TEST_F(DeviceDataTest, SilentStreamExpiresTheWatchdog)
{
    Connect();
    SendStreamMeta(kInitAliveZero);
    ASSERT_TRUE(m_Device.WaitForError(Stream::StreamAliveExpired));
    EXPECT_EQ(m_Log.Count(Logger::ERROR, "Stream::CDeviceData::CheckDeadline: Stream alive expired"), 1u);
    // The watchdog is parked afterwards and the stream closed: nothing is reported twice.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(m_Device.GetErrors(), std::vector<Stream::EError>{Stream::StreamAliveExpired});
}

TEST_F(DeviceDataTest, WatchdogPeriodIsEightAliveIntervalsAndOneSecond)
{
    Connect();
    // Taken before the send, so delays on the way can only lengthen the measured span and never
    // make a correct expiry look early.
    const auto Sent = std::chrono::steady_clock::now();
    // 0.25 * 8 + 1: three seconds.
    SendStreamMeta(R"({"method":"init","params":{"streamId":"s1","supported":{"alive":0.25},)"
                   R"("commandInterfaces":{"jsonrpc-http":{"port":8080}}}})");
    Settle(1);
    // However late a loaded machine lets it show, the expiry never comes before the period.
    ASSERT_TRUE(WaitUntil([&] { return !m_Device.GetErrors().empty(); }));
    const auto Expired = std::chrono::steady_clock::now();
    EXPECT_EQ(m_Device.GetErrors(), std::vector<Stream::EError>{Stream::StreamAliveExpired});
    // The bound lies half a second under the three-second period, yet above the one and two
    // seconds that a smaller result would give.
    EXPECT_GE(Expired - Sent, 2500ms);
}

TEST(AlivePeriodTest, EightIntervalsAndOneSecondTruncatedToWholeSeconds)
{
    // Fractions are cut, not rounded: 0.45 * 8 + 1 = 4.6 gives 4. Results below one second,
    // negative ones and NaN give 0. The two large values sit on either side of the 32-bit limit:
    // 268435455.75 * 8 + 1 is exactly 2147483647, while an eighth more gives 2147483648 and
    // therefore 0.
    const struct
    {
        double Alive;
        std::chrono::seconds::rep Seconds;
    } Cases[] = {
        {1.0, 9},
        {0.5, 5},
        {0.0, 1},
        {0.25, 3},
        {0.2, 2},
        {0.0625, 1},
        {0.45, 4},
        {-0.1, 0},
        {-0.125, 0},
        {-1.0, 0},
        {268435455.75, 2147483647},
        {268435455.875, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Stream::CDeviceData::AlivePeriodFor(Case.Alive).count(), Case.Seconds) << Case.Alive;
}

// The "alive" before the init is not counted, as no watchdog exists yet. Of the three after it,
// which differ only in their params, two count.
TEST_F(DeviceDataTest, AliveMessagesCountOnlyWithAWatchdog)
{
    Connect();
    SendStreamMeta(R"({"method":"alive"})");
    Settle(1);
    EXPECT_EQ(m_Data->GetAliveCounter(), 0u);
    // An interval of 1 makes the period 1 * 8 + 1 = 9 seconds, long enough not to expire while the
    // test runs.
    SendStreamMeta(R"({"method":"init","params":{"streamId":"s1","supported":{"alive":1},)"
                   R"("commandInterfaces":{"jsonrpc-http":{"port":8080}}}})");
    SendStreamMeta(R"({"method":"alive"})");
    SendStreamMeta(R"({"method":"alive","params":null})");
    SendStreamMeta(R"({"method":"alive","params":[]})");
    ASSERT_TRUE(WaitUntil([&] { return m_Data->GetAliveCounter() >= 2; }));
    // The wait above ends as soon as the counter reaches 2. Settling once more gives a third
    // increment the chance to show before the exact comparison.
    Settle(2);
    // Ten receive completions count once as well; far fewer than ten blocks were sent here.
    EXPECT_EQ(m_Data->GetAliveCounter(), 2u);
    EXPECT_TRUE(m_Device.GetErrors().empty());
}

}  // namespace
