// Status exports of one device, driven through the C interface against the simulated device.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "qel_stream.h"
#include "support/HostSession.h"
#include "support/ScratchDirectory.h"

namespace
{
using namespace std::chrono_literals;
using qeltest::CHostSession;

// Must not be 0: the twin exports without a session argument act on session 0, and several tests
// rely on that session being absent.
constexpr int kSession = 3;
constexpr int kDevice = 1;
// Returned for an absent session as well as for an absent device in a present session.
constexpr int kUnknownId = -3;
constexpr int kIdle = -5;
constexpr int kInitialized = 0;
constexpr int kPrepared = 1;
constexpr int kMeasuring = 2;
constexpr int kProviding = 3;
constexpr int kInError = -2;
// Returned for a null record. The -1 that a record's Code holds for an absent device is a separate
// value, reported next to the return code kUnknownId.
constexpr int kBadArgument = -1;
// Return codes of internal errors 7 (no signal data object), 22 (expired deadline) and 23 (alive
// watchdog).
constexpr int kNoSignalData = -100;
constexpr int kDeadlineExpired = 9;
constexpr int kAliveExpired = 10;
// The device of a loaded set-up, never connected.
constexpr int kUnconnected = 5;

// The path must stay the same as the one StartOneSignal registers, otherwise the start finds no
// such signal on the device.
devsim::DeviceConfig OneSignal()
{
    devsim::DeviceConfig Config;
    devsim::SignalConfig Signal;
    Signal.Path = "ai/0";
    Signal.Rate = 100.0;
    Config.Signals.push_back(Signal);
    return Config;
}

// Nothing arrives on its own after the connect but the data of a measurement.
devsim::DeviceConfig QuietSignal()
{
    devsim::DeviceConfig Config = OneSignal();
    // The three zeros keep the device from sending alive, time and fill messages by itself. Tests
    // can then read a value twice, or compare it with one they sent, without the device changing
    // it in between.
    Config.AliveInterval = 0.0;
    Config.TimeInterval = 0ms;
    Config.FillInterval = 0ms;
    return Config;
}

// A null Params leaves the "params" member out altogether, as for "alive", instead of sending it
// as JSON null.
Json::Value StreamMessage(const char* Method, const Json::Value& Params)
{
    Json::Value Message;
    Message["method"] = Method;
    if (!Params.isNull())
        Message["params"] = Params;
    return Message;
}

// The level travels as a one-element array: Fill(5) gives {"method":"fill","params":[5]}.
Json::Value Fill(unsigned Level)
{
    Json::Value Params(Json::arrayValue);
    Params.append(Level);
    return StreamMessage("fill", Params);
}

// Fraction counts units of 2^-32 s, so Time(1, 0x80000000) stands for 1.5 seconds.
Json::Value Time(unsigned Seconds, unsigned Fraction)
{
    Json::Value Stamp;
    Stamp["type"] = "ntp";
    Stamp["seconds"] = Seconds;
    Stamp["fraction"] = Fraction;
    Json::Value Params;
    Params["stamp"] = Stamp;
    return StreamMessage("time", Params);
}

// Polls the extended code because the plain code is 2 for running, providing and synchronized
// alike. The comparison is for equality, so the awaited state has to last long enough for a poll
// to see it. The caller must check the result.
bool WaitForExtendedStateCode(int SesId, int DevId, int State)
{
    return qeltest::WaitUntil([&] { return QEL_Stream_GetSessionDeviceStateEx(SesId, DevId) == State; });
}

// Sends a fill level and waits until the device reports it: everything sent before is handled.
void Settle(CHostSession& Sim, int DevId, unsigned Marker)
{
    // Marker must differ from the level the device reports at the moment, or the wait ends before
    // the message is handled. It also counts towards the maximum fill level, which the fill level
    // test has to allow for.
    Sim.Simulator().SendMeta(0, Fill(Marker));
    ASSERT_TRUE(
        qeltest::WaitUntil([&] { return QEL_Stream_GetSessionDeviceCurrFillLevel(Sim.SesId(), DevId) == Marker; }));
}

// Registers signal id 0 first, because the start subscribes what is registered by then. Success
// means that the start was accepted, not that data flows, so callers wait for the state they need.
// A failing ASSERT leaves this helper, not the calling test.
void StartOneSignal(unsigned TimeoutMs, int SesId = kSession)
{
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(SesId, kDevice, 0, "ai/0"), 0);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(SesId, kDevice, 0, TimeoutMs), 0);
}

// A record whose every byte is Fill, to see what an export wrote.
QEL_Stream_Info Prefilled(char Fill = 'x')
{
    // 77 is none of the codes expected in these tests, and the filled text holds no terminator. A
    // record that an export skipped or left unterminated therefore does not pass for a correct
    // one.
    QEL_Stream_Info Info;
    Info.Code = 77;
    std::memset(Info.Text, Fill, sizeof Info.Text);
    return Info;
}

// Compares field by field, so padding in the record has no influence. Fill must be the character
// the record was prefilled with.
bool IsUntouched(const QEL_Stream_Info& Info, char Fill = 'x')
{
    const QEL_Stream_Info Expected = Prefilled(Fill);
    return Info.Code == Expected.Code && std::memcmp(Info.Text, Expected.Text, sizeof Info.Text) == 0;
}

// State, extended state and the state information record agree with the state word.
void ExpectState(int SesId, int DevId, int Code, int Extended, const std::string& Text)
{
    // The three exports are called one after another, so the device has to rest in the expected
    // state until the last call is done.
    EXPECT_EQ(QEL_Stream_GetSessionDeviceState(SesId, DevId), Code);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceStateEx(SesId, DevId), Extended);
    QEL_Stream_Info Info = Prefilled();
    EXPECT_EQ(QEL_Stream_ReadSessionDeviceStateInfo(SesId, DevId, &Info), 0);
    // The record carries the extended code: for a providing device the plain export gives 2, while
    // the extended export and the record give 3.
    EXPECT_EQ(Info.Code, Extended);
    EXPECT_EQ(std::string(Info.Text), Text);
}

void ExpectErrorInfo(int SesId, int DevId, int Code, const std::string& Text)
{
    QEL_Stream_Info Info = Prefilled();
    // The return value tells whether the record was filled, not whether the device is in error.
    // After an expired deadline the call still returns 0 and Info.Code holds 9.
    EXPECT_EQ(QEL_Stream_ReadSessionDeviceErrorInfo(SesId, DevId, &Info), 0);
    EXPECT_EQ(Info.Code, Code);
    EXPECT_EQ(std::string(Info.Text), Text);
}

// One status export in its session form and its twin, as a double; the value for an absent
// session or device and for a device without data object.
struct StatusExport
{
    // The exports return different number types; double holds the results compared here, so one
    // table and one loop can serve them all.
    const char* Name;
    std::function<double(int, int)> Session;
    std::function<double(int)> Twin;
    double Unknown;
    double NotConnected;
};

// State, extended state and error report an unknown id as -3. The other exports give 0, the same
// as for a device that was never connected, so their 0 does not tell the two cases apart.
const StatusExport StatusExports[] = {
    {"State", QEL_Stream_GetSessionDeviceState, QEL_Stream_GetDeviceState, kUnknownId, kIdle},
    {"StateEx", QEL_Stream_GetSessionDeviceStateEx, QEL_Stream_GetDeviceStateEx, kUnknownId, kIdle},
    {"Error", QEL_Stream_GetSessionDeviceError, QEL_Stream_GetDeviceError, kUnknownId, 0},
    {"CurrFillLevel", QEL_Stream_GetSessionDeviceCurrFillLevel, QEL_Stream_GetDeviceCurrFillLevel, 0, 0},
    {"MaxFillLevel", QEL_Stream_GetSessionDeviceMaxFillLevel, QEL_Stream_GetDeviceMaxFillLevel, 0, 0},
    {"AliveCounter", QEL_Stream_GetSessionDeviceAliveCounter, QEL_Stream_GetDeviceAliveCounter, 0, 0},
    {"ConnectionTime", QEL_Stream_GetSessionDeviceConnectionTime, QEL_Stream_GetDeviceConnectionTime, 0, 0},
    {"ConnectionTimeNtp",
     [](int SesId, int DevId) {
         // The fixed-point time needs more than 32 bits. A double holds whole numbers exactly up
         // to 2^53, far above the 6442450944 that the 1.5 seconds of the twin test amount to.
         return static_cast<double>(QEL_Stream_GetSessionDeviceConnectionTimeNtp(SesId, DevId));
     },
     [](int DevId) { return static_cast<double>(QEL_Stream_GetDeviceConnectionTimeNtp(DevId)); }, 0, 0},
};

// Loads a set-up whose session SesId holds the device kUnconnected; a session already present
// keeps its own devices.
void LoadUnconnectedDevice(int SesId)
{
    // A directory of its own: another build of this test may run at the same time.
    const qeltest::ScratchDirectory Scratch("qelstatus");
    // With an empty path the file name below would become "/setup.json" in the root directory, so
    // the helper stops here.
    ASSERT_FALSE(Scratch.Path().empty());
    const std::string File = Scratch.Path() + "/setup.json";
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before the load reads it.
    std::ofstream(File) << R"({"Sessions":[{"Id":)" << SesId << R"(,"Devices":[{"Id":)" << kUnconnected << "}]}]}";
    EXPECT_EQ(QEL_Stream_Load(File.c_str()), 0);
}

TEST(StatusExportsTest, EveryExportGivesItsEmptyValue)
{
    // Session 5, which leaves kSession + 1 = 4 absent for the check of an unknown session.
    constexpr int kLoaded = kSession + 2;
    CHostSession Sim(OneSignal(), kSession);
    LoadUnconnectedDevice(kLoaded);
    for (const StatusExport& Export : StatusExports)
    {
        SCOPED_TRACE(Export.Name);
        // Three cases in turn: no such session, a session without the device, and a device that
        // exists but has no connection.
        EXPECT_EQ(Export.Session(kSession + 1, kDevice), Export.Unknown);
        EXPECT_EQ(Export.Session(kSession, kDevice), Export.Unknown);
        EXPECT_EQ(Export.Session(kLoaded, kUnconnected), Export.NotConnected);
        // The twins act on session 0, which does not exist here.
        EXPECT_EQ(Export.Twin(kUnconnected), Export.Unknown);
    }
}

TEST(StatusExportsTest, TwinsReportTheDeviceOfSessionZero)
{
    // The load has to come before the host session: if session 0 were already there, it would keep
    // its own devices and kUnconnected would be missing.
    LoadUnconnectedDevice(0);
    CHostSession Sim(QuietSignal(), 0);
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    Sim.Simulator().SendMeta(0, Time(1, 0x80000000u));
    // Makes sure that the time stamp sent before is handled, and leaves a fill level of 4, so that
    // the comparisons below also cover values other than zero.
    Settle(Sim, kDevice, 4);
    for (const StatusExport& Export : StatusExports)
    {
        SCOPED_TRACE(Export.Name);
        // Two separate reads are compared, which works because the quiet device sends nothing
        // between them.
        EXPECT_EQ(Export.Twin(kDevice), Export.Session(0, kDevice));
        EXPECT_EQ(Export.Twin(kUnconnected), Export.NotConnected);
        EXPECT_EQ(Export.Twin(kDevice + 1), Export.Unknown);
    }
    EXPECT_EQ(QEL_Stream_GetDeviceState(kDevice), kInitialized);
    EXPECT_EQ(QEL_Stream_GetDeviceCurrFillLevel(kDevice), 4u);
    EXPECT_EQ(QEL_Stream_GetDeviceConnectionTime(kDevice), 1.5);

    QEL_Stream_Info Info = Prefilled();
    EXPECT_EQ(QEL_Stream_ReadDeviceStateInfo(kDevice, &Info), 0);
    EXPECT_EQ(Info.Code, kInitialized);
    EXPECT_STREQ(Info.Text, "Initialized for measurement - no signal registered");
    Info = Prefilled();
    // Session 0 exists but has no device 2. The call fails with -3 and still fills the record with
    // the general error.
    EXPECT_EQ(QEL_Stream_ReadDeviceErrorInfo(kDevice + 1, &Info), kUnknownId);
    EXPECT_EQ(Info.Code, -1);
    EXPECT_STREQ(Info.Text, "General streaming error");
}

TEST(StatusExportsTest, InformationRecordsWithoutTheDevice)
{
    CHostSession Sim(OneSignal(), kSession);
    QEL_Stream_Info State = Prefilled();
    QEL_Stream_Info Error = Prefilled();
    EXPECT_EQ(QEL_Stream_ReadSessionDeviceStateInfo(kSession, kDevice, &State), kUnknownId);
    EXPECT_EQ(QEL_Stream_ReadSessionDeviceErrorInfo(kSession, kDevice, &Error), kUnknownId);
    // The session is present and just the device is missing: the records are written although both
    // calls returned an error.
    EXPECT_EQ(State.Code, -1);
    EXPECT_STREQ(State.Text, "Unknown state");
    EXPECT_EQ(Error.Code, -1);
    EXPECT_STREQ(Error.Text, "General streaming error");

    // Without the session, and through the twins of a session 0 that does not exist, the
    // records keep what the host put there.
    QEL_Stream_Info Kept = Prefilled();
    EXPECT_EQ(QEL_Stream_ReadSessionDeviceStateInfo(kSession + 1, kDevice, &Kept), kUnknownId);
    EXPECT_EQ(QEL_Stream_ReadSessionDeviceErrorInfo(kSession + 1, kDevice, &Kept), kUnknownId);
    EXPECT_EQ(QEL_Stream_ReadDeviceStateInfo(kDevice, &Kept), kUnknownId);
    EXPECT_EQ(QEL_Stream_ReadDeviceErrorInfo(kDevice, &Kept), kUnknownId);
    // The same record went through all four calls, so this one check would show a write by any of
    // them.
    EXPECT_TRUE(IsUntouched(Kept));
}

TEST(StatusExportsTest, NullInformationRecordIsRefused)
{
    CHostSession Sim(OneSignal(), kSession);
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    // The second id does not exist, yet the answer is -1 and not -3: the null check takes
    // precedence over the device lookup.
    for (const int DevId : {kDevice, kDevice + 1})
    {
        EXPECT_EQ(QEL_Stream_ReadSessionDeviceStateInfo(kSession, DevId, nullptr), kBadArgument);
        EXPECT_EQ(QEL_Stream_ReadSessionDeviceErrorInfo(kSession, DevId, nullptr), kBadArgument);
    }
    // Session 0 does not exist here, so the null check also comes before the session lookup.
    EXPECT_EQ(QEL_Stream_ReadDeviceStateInfo(kDevice, nullptr), kBadArgument);
    EXPECT_EQ(QEL_Stream_ReadDeviceErrorInfo(kDevice, nullptr), kBadArgument);
}

TEST(StatusExportsTest, DeviceWithoutInitIsIdleUntilItsConnectDeadlineExpires)
{
    devsim::DeviceConfig Config = OneSignal();
    // Without the stream's meta information the device never becomes initialized, and the connect
    // deadline of 1000 ms is what ends the wait.
    Config.SendStreamMeta = false;
    CHostSession Sim(Config, kSession);
    ASSERT_EQ(Sim.Connect(kDevice, 1000), 0);
    // These idle checks have to be done before the 1000 ms are over. Idle is a negative state
    // code, but no error: the error export still gives 0.
    ExpectState(kSession, kDevice, kIdle, kIdle, "Idle state");
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
    ExpectErrorInfo(kSession, kDevice, 0, "");
    ASSERT_TRUE(Sim.WaitForStateCode(kDevice, kInError));
    ExpectState(kSession, kDevice, kInError, kInError, "Error state");
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), kDeadlineExpired);
    ExpectErrorInfo(kSession, kDevice, kDeadlineExpired, "Timeout waiting until device or signals ready");
}

TEST(StatusExportsTest, StartWithoutSubscribeAnswerIsPreparedThenFails)
{
    CHostSession Sim(OneSignal(), kSession);
    devsim::CommandReply Silent = devsim::CommandReply::NoAnswer();
    Silent.Method = ".subscribe";
    // The reply is queued before the start, since the subscribe command that it has to leave
    // unanswered goes out then.
    Sim.Simulator().PushReply(Silent);
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    // The short deadline limits the prepared state to about a second. The checks of that state
    // must fit into it, and its expiry then leads to state -2 with error 9.
    StartOneSignal(1000);
    ASSERT_TRUE(Sim.WaitForStateCode(kDevice, kPrepared));
    ExpectState(kSession, kDevice, kPrepared, kPrepared,
                "Prepared for start measurement - subscribe command is pending");
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
    ASSERT_TRUE(Sim.WaitForStateCode(kDevice, kInError));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), kDeadlineExpired);
}

TEST(StatusExportsTest, MeasurementRunsAndStopsWithoutError)
{
    CHostSession Sim(OneSignal(), kSession);
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    ExpectState(kSession, kDevice, kInitialized, kInitialized, "Initialized for measurement - no signal registered");
    StartOneSignal(10000);
    ASSERT_TRUE(WaitForExtendedStateCode(kSession, kDevice, kProviding));
    ExpectState(kSession, kDevice, kMeasuring, kProviding,
                "Measurement is running - all signals providing data without common timestamps");
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
    ASSERT_EQ(QEL_Stream_StopSessionDevice(kSession, kDevice), 0);
    // The stop returns before it is complete, so the test waits for code 0. A regular stop leads
    // back to the initialized state and leaves no error behind.
    ASSERT_TRUE(Sim.WaitForStateCode(kDevice, kInitialized));
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), 0);
}

TEST(StatusExportsTest, RunningAndStopPreparedStates)
{
    // One sample a block every ten seconds: the signal's group has no data for a long while.
    devsim::DeviceConfig Config = OneSignal();
    // At 0.1 samples per second the first block is due after ten seconds, which holds the device
    // at extended code 2 instead of letting it go on to 3.
    Config.Signals[0].Rate = 0.1;
    Config.Signals[0].SamplesPerBlock = 1;
    CHostSession Sim(Config, kSession);
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    StartOneSignal(0);
    // Plain code 2 would also fit a device that already provides data; the extended code checked
    // next rules that out.
    ASSERT_TRUE(Sim.WaitForStateCode(kDevice, kMeasuring));
    ExpectState(kSession, kDevice, kMeasuring, kMeasuring, "Measurement is running - all signals registered");

    devsim::CommandReply Silent = devsim::CommandReply::NoAnswer();
    Silent.Method = ".unsubscribe";
    // Queued once the measurement runs and before the stop, whose unsubscribe command then gets no
    // answer and keeps the device in the prepared state.
    Sim.Simulator().PushReply(Silent);
    ASSERT_EQ(QEL_Stream_StopSessionDevice(kSession, kDevice), 0);
    ASSERT_TRUE(Sim.WaitForStateCode(kDevice, kPrepared));
    // Code 1 is shared with the pending start, so the text is what tells the two states apart.
    ExpectState(kSession, kDevice, kPrepared, kPrepared,
                "Prepared for stop measurement - unsubscribe command is pending");
}

TEST(StatusExportsTest, SilentStreamEndsInTheAliveWatchdogError)
{
    devsim::DeviceConfig Config = OneSignal();
    // "alive" 0.05 announces a watchdog period of one second; the device keeps it fed.
    Config.AliveInterval = 0.05;
    CHostSession Sim(Config, kSession);
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    // A count above zero shows that signs of life did arrive, so the later error comes from the
    // silence and not from a stream that never started.
    ASSERT_TRUE(qeltest::WaitUntil([] { return QEL_Stream_GetSessionDeviceAliveCounter(kSession, kDevice) > 0; }));
    Sim.Simulator().SetSilent(true);
    ASSERT_TRUE(Sim.WaitForStateCode(kDevice, kInError));
    ExpectState(kSession, kDevice, kInError, kInError, "Error state");
    // The state code is the same as after an expired deadline; error 10 instead of 9 names the
    // watchdog as the cause.
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), kAliveExpired);
    ExpectErrorInfo(kSession, kDevice, kAliveExpired, "Stream alive watchdog time expired");
}

// Counts tells whether the alive counter is expected to move at all with the given Interval.
struct AliveCase
{
    const char* Name;
    double Interval;
    bool Counts;
};

const AliveCase AliveCases[] = {
    {"WithoutAnnouncedInterval", 0.0, false},
    // Announced, but far longer than the test: only the messages sent here arrive.
    {"WithAnnouncedInterval", 1000.0, true},
};

TEST(StatusExportsTest, AliveCounterCountsSignsOfLifeOnlyWithAnInterval)
{
    constexpr unsigned kMessages = 25;
    for (const AliveCase& Case : AliveCases)
    {
        SCOPED_TRACE(Case.Name);
        devsim::DeviceConfig Config = QuietSignal();
        Config.AliveInterval = Case.Interval;
        CHostSession Sim(Config, kSession);
        ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
        for (unsigned Index = 0; Index < kMessages; ++Index)
            Sim.Simulator().SendMeta(0, StreamMessage("alive", Json::Value()));
        // Without this wait the counter could be read while some of the 25 messages are still on
        // their way.
        Settle(Sim, kDevice, 1);
        // Each message counts once; every tenth receive adds to that.
        const unsigned BeforeStart = QEL_Stream_GetSessionDeviceAliveCounter(kSession, kDevice);
        // A lower bound, because the extra counts depend on the number of receives. With an
        // interval the value is 25 or more; without one it has to stay below 25.
        EXPECT_EQ(BeforeStart >= kMessages, Case.Counts) << BeforeStart;

        // A start resets nothing; its data only adds receives.
        StartOneSignal(10000);
        ASSERT_TRUE(WaitForExtendedStateCode(kSession, kDevice, kProviding));
        const unsigned Measuring = QEL_Stream_GetSessionDeviceAliveCounter(kSession, kDevice);
        EXPECT_GE(Measuring, BeforeStart);
        if (!Case.Counts)
        {
            // As the counter was just shown not to have dropped since the first reading, a zero
            // here means that the first reading was zero as well.
            EXPECT_EQ(Measuring, 0u);
        }
    }
}

TEST(StatusExportsTest, FillLevelsKeepTheLargestUntilTheNextStart)
{
    CHostSession Sim(QuietSignal(), kSession);
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    // The marker 3 that follows is lower than 5, so the current level falls to 3 while the largest
    // stays at 5.
    Sim.Simulator().SendMeta(0, Fill(5));
    Settle(Sim, kDevice, 3);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceMaxFillLevel(kSession, kDevice), 5u);

    StartOneSignal(10000);
    ASSERT_TRUE(WaitForExtendedStateCode(kSession, kDevice, kProviding));
    // Both levels start again from 0. The device sends no fill level by itself, so nothing can
    // replace the zeros before they are read.
    EXPECT_EQ(QEL_Stream_GetSessionDeviceCurrFillLevel(kSession, kDevice), 0u);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceMaxFillLevel(kSession, kDevice), 0u);
    // 2 is below the earlier maximum of 5, so a maximum of 2 shows that the old one was really
    // dropped.
    Settle(Sim, kDevice, 2);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceMaxFillLevel(kSession, kDevice), 2u);
}

TEST(StatusExportsTest, ConnectionTimeInSecondsAndFixedPoint)
{
    CHostSession Sim(QuietSignal(), kSession);
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    // One second and 2^31 units of 2^-32 s.
    Sim.Simulator().SendMeta(0, Time(1, 0x80000000u));
    Settle(Sim, kDevice, 1);
    // 1.5 has an exact binary form, so comparing for equality is fine. In fixed point it is 2^32 +
    // 2^31 = 6442450944.
    EXPECT_EQ(QEL_Stream_GetSessionDeviceConnectionTime(kSession, kDevice), 1.5);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceConnectionTimeNtp(kSession, kDevice), 6442450944u);
}

TEST(StatusExportsTest, ErrorInformationIsCutToItsField)
{
    CHostSession Sim(OneSignal(), kSession);
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    // Signals the device does not offer: nothing is subscribed for them, and each read fails.
    constexpr int kFirstId = 100000000;
    // Twelve ids of nine digits are enough to overflow the text field: 44 characters of
    // introduction, 108 digits and 11 separators of two characters make 174.
    constexpr int kCount = 12;
    for (int Id = kFirstId; Id < kFirstId + kCount; ++Id)
        ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, Id, "absent/path"), 0);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(kSession, kDevice, 0, 60000), 0);
    // The measurement counts as running although no signal was subscribed, so the failing reads
    // below happen in a running measurement.
    ASSERT_TRUE(Sim.WaitForStateCode(kDevice, kMeasuring));
    std::string Expected;
    for (int Id = kFirstId; Id < kFirstId + kCount; ++Id)
    {
        double Value = 0.0;
        unsigned Read = 0;
        // Each failed read adds its id to the error text of the device, so the order of the reads
        // decides the order of the ids.
        EXPECT_NE(QEL_Stream_ReadSessionDeviceSignalValues(kSession, kDevice, Id, &Value, 1, &Read), 0);
        Expected += Expected.empty() ? "Signal data object not available - Channel: " : ", ";
        Expected += std::to_string(Id);
    }
    // Guards the next check: with a shorter text nothing would be cut and the test would prove
    // nothing.
    ASSERT_GT(Expected.size(), 127u);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceError(kSession, kDevice), kNoSignalData);
    // The field keeps 127 characters and a terminator. The cut ignores the list: seven ids fit
    // whole and the eighth ends after six digits, "100000".
    ExpectErrorInfo(kSession, kDevice, kNoSignalData, Expected.substr(0, 127));
}
}  // namespace
