// The group exports against the simulated device: readiness, the first count's alignment, the
// first common timestamp, unknown ids and the TRACE records.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Device.h"
#include "core/NtpTime.h"
#include "core/Signal.h"
#include "core/SignalData.h"
#include "devsim/Device.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CLogCapture;
using qeltest::CSimulatedSession;
using qeltest::WaitUntil;

constexpr int DevId = 3;
constexpr int PeerId = 4;
constexpr double Rate = 1000.0;

devsim::SignalConfig SignalAt(const char* Path, double SampleRate)
{
    devsim::SignalConfig Signal;
    Signal.Path = Path;
    Signal.Rate = SampleRate;
    return Signal;
}

devsim::DeviceConfig Config(double SampleRate = Rate)
{
    devsim::DeviceConfig Config;
    Config.AliveInterval = 0.0;
    Config.Signals = {SignalAt("G.A", SampleRate), SignalAt("G.B", SampleRate)};
    return Config;
}

// Alignment records of the 1000 Hz group that report it synchronized.
std::size_t SynchronizedRecords(const CLogCapture& Log)
{
    std::size_t Count = 0;
    // A tick of 1000 Hz is 2^32 / 1000 = 4294967.296 units, hence the 4294967 in the prefix, which
    // leaves the last field open. The comparison adds 1 for a match. Records of a group not yet
    // synchronized do not match, as their text differs after the word measurements.
    for (const CLogCapture::Record& Each : Log.Starting("1000.000000Hz (5:4294967:"))
        Count += Each.Message.find("): Group first measurements synchronized") != std::string::npos;
    return Count;
}

// Every test gets one session with a simulator that serves G.A and G.B at 1000 Hz as device 3.
// Tests that need a second device add device 4 from another simulator, so that it can be held back
// or disconnected on its own.
class GroupExportsTest : public ::testing::Test
{
protected:
    int Ses() const { return m_Session.SesId(); }

    void AddGroup(int Dev)
    {
        ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses(), Dev, 0, "G.A", Rate, false), 0);
        ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses(), Dev, 1, "G.B", Rate, false), 0);
    }

    void StartProviding(int TriggerType)
    {
        // The signals are registered once the device is Initialized and before the start. Without
        // the last wait a test might query a device that is not yet Providing.
        ASSERT_TRUE(m_Session.ConnectInitialized(DevId));
        AddGroup(DevId);
        ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses(), DevId, TriggerType, 0), 0);
        ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Providing));
    }

    // A second device on a simulator of its own, with one plain signal.
    void ConnectPeer(devsim::DeviceConfig PeerConfig)
    {
        m_Peer = std::make_unique<devsim::Device>(std::move(PeerConfig));
        // The braces zero the entry, and snprintf cuts the name to the field and terminates it.
        // The port is the one of the peer's own simulator, so both simulators run side by side on
        // the local machine.
        QEL_Stream_Service Data{};
        std::snprintf(Data.Name, sizeof(Data.Name), "daqStream");
        Data.Port = m_Peer->DataPort();
        ASSERT_EQ(QEL_Stream_ConnectSessionDevice(Ses(), PeerId, "127.0.0.1", &Data, 1, 0), 0);
        ASSERT_TRUE(m_Session.WaitForState(PeerId, Stream::Initialized));
        // P.X takes id 0, so tests that add another signal to the peer use id 1.
        ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Ses(), PeerId, 0, "P.X"), 0);
    }

    CSimulatedSession m_Session{Config()};
    std::unique_ptr<devsim::Device> m_Peer;
};

TEST_F(GroupExportsTest, UnknownSessionOrDeviceGivesEmptyValues)
{
    ASSERT_TRUE(m_Session.ConnectInitialized(DevId));
    // The first round asks an unknown session for device 3, the second the known session for
    // device 3 + 10 = 13. Counts and timestamps have no room for an error code and come back as 0;
    // the operations return -3.
    for (const int Missing : {Ses() + 1, Ses()})
    {
        const int Dev = Missing == Ses() ? DevId + 10 : DevId;
        EXPECT_EQ(QEL_Stream_GetSessionDeviceGroupMinMeasurements(Missing, Dev, Rate), 0u);
        EXPECT_EQ(QEL_Stream_GetSessionDeviceGroupMaxMeasurements(Missing, Dev, Rate), 0u);
        EXPECT_EQ(QEL_Stream_GetSessionDeviceFirstCommonTimestamp(Missing, Dev), 0.0);
        EXPECT_EQ(QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp(Missing, Dev), 0u);
        EXPECT_EQ(QEL_Stream_ResetSessionDeviceGroupMeasurements(Missing, Dev, Rate), -3);
        EXPECT_EQ(QEL_Stream_UnreadSessionDeviceGroupMeasurements(Missing, Dev, Rate, 2), -3);
        EXPECT_EQ(QEL_Stream_RefuseSessionDeviceGroupInternalTimestamps(Missing, Dev, Rate, 2), -3);
    }
    // Known device without signals: a rate without signals is an empty group.
    EXPECT_EQ(QEL_Stream_ResetSessionDeviceGroupMeasurements(Ses(), DevId, Rate), 0);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceGroupMinMeasurements(Ses(), DevId, 0.0), 0u);
}

TEST_F(GroupExportsTest, FirstCountOfAProvidingDeviceAlignsAndSynchronizes)
{
    ASSERT_TRUE(m_Session.ConnectInitialized(DevId));
    AddGroup(DevId);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceFirstCommonTimestamp(Ses(), DevId), 0.0);
    // Captured from before the start, so that an alignment by any later call is counted.
    CLogCapture Log;
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses(), DevId, 0, 0), 0);
    ASSERT_TRUE(m_Session.WaitForState(DevId, Stream::Providing));
    // Asking for the first common timestamp does not align: the state is still Providing
    // afterwards, and only the count below changes it.
    const std::uint64_t First = QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp(Ses(), DevId);
    EXPECT_NE(First, 0u);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceFirstCommonTimestamp(Ses(), DevId), (Stream::NtpTime{First, 0}.ToSeconds()));
    EXPECT_EQ(m_Session.State(DevId), Stream::Providing);
    // The count stays 0 until the group has been aligned, so the end of this wait implies the
    // state checked next.
    EXPECT_TRUE(WaitUntil([&] { return QEL_Stream_GetSessionDeviceGroupMinMeasurements(Ses(), DevId, Rate) > 0; }));
    EXPECT_EQ(m_Session.State(DevId), Stream::Synchronized);
    // Earlier calls may have found the group not yet synchronized; it is aligned once.
    EXPECT_EQ(SynchronizedRecords(Log), 1u);
    EXPECT_TRUE(Log.Contains(Logger::INFO, "Synchronized state reached"));
    EXPECT_GT(QEL_Stream_GetSessionDeviceGroupMaxMeasurements(Ses(), DevId, Rate), 0u);
    EXPECT_EQ(SynchronizedRecords(Log), 1u);
    // Rate 0.0 counts without aligning: the group's members have a rate.
    EXPECT_EQ(QEL_Stream_GetSessionDeviceGroupMinMeasurements(Ses(), DevId, 0.0), 0u);
    EXPECT_EQ(QEL_Stream_ResetSessionDeviceGroupMeasurements(Ses(), DevId, Rate), 0);
    EXPECT_EQ(QEL_Stream_UnreadSessionDeviceGroupMeasurements(Ses(), DevId, Rate, 3), 0);
    EXPECT_EQ(QEL_Stream_RefuseSessionDeviceGroupInternalTimestamps(Ses(), DevId, Rate, 3), 0);
}

TEST_F(GroupExportsTest, TriggeredDeviceWaitsForAStartPreparedPeer)
{
    devsim::DeviceConfig PeerConfig = Config();
    PeerConfig.Signals = {SignalAt("P.X", 100.0)};
    ConnectPeer(PeerConfig);
    // The peer's simulator leaves a .subscribe request unanswered, which holds the peer in
    // StartPrepared. The reply has to be queued before the start, or the request could be answered
    // first.
    devsim::CommandReply Hold;
    Hold.Type = devsim::CommandReply::Kind::NoAnswer;
    Hold.Method = ".subscribe";
    m_Peer->PushReply(Hold);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses(), PeerId, 1, 0), 0);
    ASSERT_TRUE(m_Session.WaitForState(PeerId, Stream::StartPrepared));
    StartProviding(1);
    // Device 3 is Providing itself, but it was started with trigger type 1, as the peer was. While
    // that peer is only StartPrepared, counts and timestamps stay 0 and nothing is aligned.
    EXPECT_EQ(QEL_Stream_GetSessionDeviceGroupMinMeasurements(Ses(), DevId, Rate), 0u);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceGroupMaxMeasurements(Ses(), DevId, Rate), 0u);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceFirstCommonTimestamp(Ses(), DevId), 0.0);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp(Ses(), DevId), 0u);
    EXPECT_EQ(m_Session.State(DevId), Stream::Providing);
}

TEST_F(GroupExportsTest, TriggeredPeerRunningWithoutGroupRatesCountsAsProviding)
{
    // One sample in 1000 s: the peer registers and runs, and its group never gets data.
    ConnectPeer(Config(0.001));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Ses(), PeerId, 1, "G.A"), 0);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses(), PeerId, 1, 0), 0);
    // Running is as far as this peer gets. It must not hold up device 3, unlike a StartPrepared
    // one.
    ASSERT_TRUE(m_Session.WaitForState(PeerId, Stream::Running));
    StartProviding(1);
    EXPECT_TRUE(WaitUntil([&] { return QEL_Stream_GetSessionDeviceGroupMinMeasurements(Ses(), DevId, Rate) > 0; }));
    EXPECT_EQ(m_Session.State(PeerId), Stream::Running);
    EXPECT_EQ(m_Session.State(DevId), Stream::Synchronized);
    EXPECT_EQ(QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp(Ses(), DevId),
              m_Session.Device(DevId)->GetFirstCommonTimestampNtp());
}

TEST_F(GroupExportsTest, TriggeredPeerInErrorCountsAsProviding)
{
    devsim::DeviceConfig PeerConfig = Config();
    PeerConfig.Signals = {SignalAt("P.X", 100.0)};
    ConnectPeer(PeerConfig);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses(), PeerId, 1, 0), 0);
    ASSERT_TRUE(m_Session.WaitForState(PeerId, Stream::Providing));
    // The peer has to be Providing first, so that the lost data connection takes a working
    // measurement to Error. Device 3 starts only afterwards and therefore meets the peer in that
    // state from its first count on.
    m_Peer->ResetDataConnections();
    ASSERT_TRUE(m_Session.WaitForState(PeerId, Stream::Error));
    StartProviding(1);
    EXPECT_TRUE(WaitUntil([&] { return QEL_Stream_GetSessionDeviceGroupMinMeasurements(Ses(), DevId, Rate) > 0; }));
    EXPECT_EQ(m_Session.State(PeerId), Stream::Error);
    EXPECT_EQ(m_Session.State(DevId), Stream::Synchronized);
}

TEST_F(GroupExportsTest, TriggeredDeviceIsAlignedOnTheSessionsFirstCommonTimestamp)
{
    // The order matters: device 3 is started before the adjustment and the peer is connected after
    // it, so the two clocks differ by the 2 s.
    StartProviding(1);
    // The peer's clock runs 2 s ahead: the session's first common timestamp is the peer's.
    ASSERT_EQ(QEL_Stream_SetSessionTimestampAdjustment(Ses(), 2), 0);
    devsim::DeviceConfig PeerConfig = Config();
    PeerConfig.Signals = {SignalAt("P.X", 100.0)};
    ConnectPeer(PeerConfig);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses(), PeerId, 1, 0), 0);
    ASSERT_TRUE(m_Session.WaitForState(PeerId, Stream::Providing));
    Stream::CDevice& Device = *m_Session.Device(DevId);
    const double First = QEL_Stream_GetSessionDeviceFirstCommonTimestamp(Ses(), DevId);
    // The session takes the later of the two devices' timestamps. With the peer 2 s ahead, a
    // margin of 1 s shows that the value is not the one of device 3.
    ASSERT_GT(First, Device.GetFirstCommonTimestamp() + 1.0);
    // The count stays 0 until the data of device 3 have reached First, so this wait spans the lead
    // of the peer.
    ASSERT_TRUE(WaitUntil([&] { return QEL_Stream_GetSessionDeviceGroupMinMeasurements(Ses(), DevId, Rate) > 0; }));
    // The first unread measurement is the one nearest to the session's first common timestamp.
    const auto Stamps = Device.FindGroupTimestampSignal(Rate)->SignalData.Get();
    double Earliest = 0.0;
    std::uint32_t Read = 0;
    ASSERT_EQ(Stamps->ReadTimestamps(&Earliest, 1, false, Read, 0), Stream::Ok);
    // The nearest stamp is at most half a tick away, 0.5 ms at 1000 Hz; the test allows a full
    // tick, 1 ms.
    EXPECT_NEAR(Earliest, First, 1.0 / Rate);
}

TEST_F(GroupExportsTest, UntriggeredDeviceIsNotAlignedWhileRunning)
{
    // The second group, one sample in 1000 s, never gets data: the peer stays Running.
    devsim::DeviceConfig PeerConfig = Config();
    PeerConfig.Signals = {SignalAt("P.X", 0.001), SignalAt("G.A", Rate)};
    ConnectPeer(PeerConfig);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses(), PeerId, 1, "G.A", Rate, false), 0);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses(), PeerId, 0, 0), 0);
    Stream::CDevice& Peer = *m_Session.Device(PeerId);
    // Waits until everything but the state would allow an alignment: the first common timestamp is
    // known and 100 measurements are there. The device's own count is used, because it does not
    // align.
    ASSERT_TRUE(
        WaitUntil([&] { return Peer.GetFirstCommonTimestampNtp() != 0 && Peer.GetGroupMinMeasurements(Rate) >= 100; }));
    // The export reports 0 despite at least 100 unread measurements, since a device started with
    // trigger type 0 has to leave Running first. A triggered peer in Running is treated otherwise
    // above.
    EXPECT_EQ(QEL_Stream_GetSessionDeviceGroupMinMeasurements(Ses(), PeerId, Rate), 0u);
    EXPECT_FALSE(Peer.IsGroupSynchronized(Rate));
    EXPECT_EQ(m_Session.State(PeerId), Stream::Running);
}

TEST_F(GroupExportsTest, EntryAndExitRecordsOfEveryGroupExportAndTwin)
{
    ASSERT_TRUE(m_Session.Connect(DevId) == 0);
    // The forms without a session id work on session 0, which is set up here. Device 3 was
    // connected to the other session only, so these calls find no device and return 0 or -3.
    ASSERT_EQ(QEL_Stream_InitSession(0), 0);
    CLogCapture Log;
    // The seven exports are each called in both forms, in mixed order. The rates 2.5, 1000.0 and
    // 1.0 show how the number is printed: 2.5, 1000 and 1.
    QEL_Stream_GetSessionDeviceGroupMinMeasurements(Ses(), DevId, 2.5);
    QEL_Stream_GetDeviceGroupMaxMeasurements(DevId, 2.5);
    QEL_Stream_ResetDeviceGroupMeasurements(DevId, 1000.0);
    QEL_Stream_UnreadSessionDeviceGroupMeasurements(Ses(), DevId, 1000.0, 4);
    QEL_Stream_RefuseDeviceGroupInternalTimestamps(DevId, 1000.0, 4);
    QEL_Stream_GetDeviceGroupMinMeasurements(DevId, 1.0);
    QEL_Stream_GetSessionDeviceGroupMaxMeasurements(Ses(), DevId, 1.0);
    QEL_Stream_ResetSessionDeviceGroupMeasurements(Ses(), DevId, 1.0);
    QEL_Stream_UnreadDeviceGroupMeasurements(DevId, 1.0, 1);
    QEL_Stream_RefuseSessionDeviceGroupInternalTimestamps(Ses(), DevId, 1.0, 1);
    QEL_Stream_GetSessionDeviceFirstCommonTimestamp(Ses(), DevId);
    QEL_Stream_GetDeviceFirstCommonTimestampNtp(DevId);
    QEL_Stream_GetDeviceFirstCommonTimestamp(DevId);
    QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp(Ses(), DevId);
    std::vector<std::string> Records;
    // Messages from elsewhere in the library are dropped: rfind with position 0 matches only at
    // the start of the text.
    for (const std::string& Message : Log.Messages(Logger::TRACE))
        if (Message.rfind("QEL_Stream_", 0) == 0)
            Records.push_back(Message);
    const std::string S = std::to_string(Ses());
    const std::string D = std::to_string(DevId);
    // Each call leaves two records, its arguments and then its result, so 14 calls make 28. The
    // short forms appear under the name with Session and with SesId: 0. Device 3 has no signals,
    // so the operations return 0 in its own session, against -3 in session 0.
    const std::vector<std::string> Expected = {
        "QEL_Stream_GetSessionDeviceGroupMinMeasurements called... (SesId: " + S + " DevId: " + D +
            " SampleRateFreq: 2.5)",
        "QEL_Stream_GetSessionDeviceGroupMinMeasurements MinMeasurements: 0",
        "QEL_Stream_GetSessionDeviceGroupMaxMeasurements called... (SesId: 0 DevId: " + D + " SampleRateFreq: 2.5)",
        "QEL_Stream_GetSessionDeviceGroupMaxMeasurements MaxMeasurements: 0",
        "QEL_Stream_ResetSessionDeviceGroupMeasurements called... (SesId: 0 DevId: " + D + " SampleRateFreq: 1000)",
        "QEL_Stream_ResetSessionDeviceGroupMeasurements RetCode: -3",
        "QEL_Stream_UnreadSessionDeviceGroupMeasurements called... (SesId: " + S + " DevId: " + D +
            " SampleRateFreq: 1000 NumMeasurements: 4)",
        "QEL_Stream_UnreadSessionDeviceGroupMeasurements RetCode: 0",
        "QEL_Stream_RefuseSessionDeviceGroupInternalTimestamps called... (SesId: 0 DevId: " + D +
            " SampleRateFreq: 1000 NumMeasurements: 4)",
        "QEL_Stream_RefuseSessionDeviceGroupInternalTimestamps RetCode: -3",
        "QEL_Stream_GetSessionDeviceGroupMinMeasurements called... (SesId: 0 DevId: " + D + " SampleRateFreq: 1)",
        "QEL_Stream_GetSessionDeviceGroupMinMeasurements MinMeasurements: 0",
        "QEL_Stream_GetSessionDeviceGroupMaxMeasurements called... (SesId: " + S + " DevId: " + D +
            " SampleRateFreq: 1)",
        "QEL_Stream_GetSessionDeviceGroupMaxMeasurements MaxMeasurements: 0",
        "QEL_Stream_ResetSessionDeviceGroupMeasurements called... (SesId: " + S + " DevId: " + D +
            " SampleRateFreq: 1)",
        "QEL_Stream_ResetSessionDeviceGroupMeasurements RetCode: 0",
        "QEL_Stream_UnreadSessionDeviceGroupMeasurements called... (SesId: 0 DevId: " + D +
            " SampleRateFreq: 1 NumMeasurements: 1)",
        "QEL_Stream_UnreadSessionDeviceGroupMeasurements RetCode: -3",
        "QEL_Stream_RefuseSessionDeviceGroupInternalTimestamps called... (SesId: " + S + " DevId: " + D +
            " SampleRateFreq: 1 NumMeasurements: 1)",
        "QEL_Stream_RefuseSessionDeviceGroupInternalTimestamps RetCode: 0",
        "QEL_Stream_GetSessionDeviceFirstCommonTimestamp called... (SesId: " + S + " DevId: " + D + ")",
        "QEL_Stream_GetSessionDeviceFirstCommonTimestamp FirstCommonTimestamp: 0",
        "QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp called... (SesId: 0 DevId: " + D + ")",
        "QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp FirstCommonTimestamp: 0",
        "QEL_Stream_GetSessionDeviceFirstCommonTimestamp called... (SesId: 0 DevId: " + D + ")",
        "QEL_Stream_GetSessionDeviceFirstCommonTimestamp FirstCommonTimestamp: 0",
        "QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp called... (SesId: " + S + " DevId: " + D + ")",
        "QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp FirstCommonTimestamp: 0"};
    EXPECT_EQ(Records, Expected);
}
}  // namespace
