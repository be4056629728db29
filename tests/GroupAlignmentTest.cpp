// The alignment of a sample-rate group on its first common timestamp and the other group
// operations of a device, on a measurement from the simulated device.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/Session.h"
#include "api/System.h"
#include "core/Device.h"
#include "core/Signal.h"
#include "core/SignalData.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CLogCapture;
using qeltest::CSimulatedSession;
using qeltest::WaitUntil;

constexpr int DevId = 4;
// 2^-32 s units: a key of 4194304 without remainder, so neighbours are an even number apart.
constexpr double Rate = 1024.0;
constexpr int MemberA = 0;
constexpr int MemberB = 1;
constexpr int TimeChannel = 2;
// An alignment record carries one of these two texts. Neither contains the other, so a search for
// one cannot hit the other.
const char* const Synchronized = "Group first measurements synchronized";
const char* const NotYet = "Group first measurements not yet synchronized";

devsim::DeviceConfig GroupConfig(bool Plain)
{
    devsim::DeviceConfig Config;
    Config.AliveInterval = 0.0;
    for (const char* Path : {"G.A", "G.B"})
    {
        devsim::SignalConfig Signal;
        Signal.Path = Path;
        Signal.Rate = Rate;
        Config.Signals.push_back(Signal);
    }
    if (Plain)
        Config.Signals.resize(1);
    return Config;
}

// A measurement of one 1024 Hz group, held still once its members hold some data.
class GroupMeasurement
{
public:
    // Plain: one signal of its own rate "G.A" (kind 0) instead of the group's two members and
    // time channel; its timestamps serve as the group's internal time channel.
    // Still: the simulator stops sending once the members hold some data.
    explicit GroupMeasurement(bool Ntp, bool Plain = false, bool Still = true) : m_Session(GroupConfig(Plain))
    {
        // Ntp decides which timestamp form a test works in: the tests that peek use uint64_t
        // stamps after true and seconds in double after false. It is set before the device
        // connects.
        Session().Options.Change([Ntp](Stream::SessionOptions& Options) { Options.NtpTimestampUsage = Ntp; });
        EXPECT_TRUE(m_Session.ConnectInitialized(DevId));
        const int Ses = m_Session.SesId();
        if (Plain)
            EXPECT_EQ(QEL_Stream_InitSessionDeviceSignal(Ses, DevId, MemberA, "G.A"), 0);
        else
        {
            EXPECT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses, DevId, MemberA, "G.A", Rate, false), 0);
            EXPECT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses, DevId, MemberB, "G.B", Rate, false), 0);
            EXPECT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses, DevId, TimeChannel, "", Rate, true), 0);
        }
        EXPECT_EQ(QEL_Stream_StartSessionDevice(Ses, DevId, 0, 0), 0);
        EXPECT_TRUE(m_Session.WaitForState(DevId, Stream::Providing));
        // Forty measurements leave room for the highest fixed index the tests use, ts[10], and for
        // the 6 values one case leaves unread. The count comes from the device and not from the
        // QEL_Stream_ export, whose first count would already align the group.
        EXPECT_TRUE(WaitUntil([&] { return Device().GetGroupMinMeasurements(Rate) >= 40; }));
        if (Still)
            HoldStill();
    }

    Stream::CSession& Session() { return *Stream::CSystem::Instance().FindSession(m_Session.SesId()); }
    Stream::CDevice& Device() { return *m_Session.Device(DevId); }
    std::shared_ptr<Stream::CSignalData> Data(int SigId) { return Device().GetSignal(SigId)->SignalData.Get(); }
    // The group's time channel: the host's, or the internal one of a plain signal.
    std::shared_ptr<Stream::CSignalData> Stamps() { return Device().FindGroupTimestampSignal(Rate)->SignalData.Get(); }
    std::int32_t State() const { return m_Session.State(DevId); }

    // The unread timestamps of the time channel, left unread.
    template <typename Stamp>
    std::vector<Stamp> PeekTimestamps()
    {
        // The local vector hides the method Stamps(), hence this-> below. Its size is the group's
        // largest count, and Read then says how many stamps really came.
        std::vector<Stamp> Stamps(Device().GetGroupMaxMeasurements(Rate));
        std::uint32_t Read = 0;
        if constexpr (std::is_same_v<Stamp, double>)
            this->Stamps()->ReadTimestamps(Stamps.data(), Stamps.size(), true, Read, 0);
        else
            this->Stamps()->ReadTimestampsNtp(Stamps.data(), Stamps.size(), Read);
        // Giving back exactly Read timestamps returns the ring to where it was, so fill levels
        // taken before and after a peek agree.
        this->Stamps()->UnreadTimestamps(Read);
        Stamps.resize(Read);
        return Stamps;
    }

    // Reads member A's values until Unread are left.
    void LeaveUnread(std::uint32_t Unread)
    {
        // Unread must not exceed the fill level, as the unsigned difference would wrap to a huge
        // size. With 47 values and Unread 5, 42 are read. Member B and the time channel keep their
        // counts, so A becomes the group's minimum.
        std::vector<double> Values(Data(MemberA)->GetValuesFillLevel() - Unread);
        std::uint32_t Read = 0;
        ASSERT_EQ(Data(MemberA)->ReadValues(Values.data(), Values.size(), false, Read, 0), Stream::Ok);
        ASSERT_EQ(Data(MemberA)->GetValuesFillLevel(), Unread);
    }

    CSimulatedSession& Simulated() { return m_Session; }

private:
    // The simulator sends nothing more; the counts stay once what is on the way has arrived.
    void HoldStill()
    {
        // Tests compare exact fill levels such as A - 3, which data arriving in between would
        // falsify.
        m_Session.Simulator().SetSilent(true);
        std::uint32_t Last = 0;
        int Unchanged = 0;
        EXPECT_TRUE(WaitUntil([&] {
            const std::uint32_t Now = Device().GetGroupMaxMeasurements(Rate);
            // One changed count starts the run again at 0, so 40 equal polls in a row are needed
            // and a shorter pause in the data does not pass for its end.
            Unchanged = Now == Last ? Unchanged + 1 : 0;
            Last = Now;
            return Unchanged >= 40;
        }));
    }

    CSimulatedSession m_Session;
};

// Where the first valid timestamp lies, from the unread timestamps ts of the time channel.
enum class EFirstValid
{
    AfterEvery,   // ts.back() + one second
    BeforeFirst,  // ts[0] - 0.3 tick
    EarlierNear,  // ts[3] + 0.4 tick: ts[3] is t - 0.4 tick, ts[4] t + 0.6 tick
    Tie,          // half way between two neighbours
    AtFifth       // ts[5]
};

struct AlignmentCase
{
    const char* Name;
    EFirstValid FirstValid;
    // Member A's unread values before the alignment; 0 leaves them all.
    std::uint32_t MinUnread;
    bool Result;
    // The record's text, or nullptr for none.
    const char* Record;
    // Measurements ahead of the target. They are taken off the rings only if Result is true, and
    // the Tie row gets its number at run time from FirstValidNtp.
    std::int32_t Skipped;
};

std::string PrintName(const ::testing::TestParamInfo<AlignmentCase>& Info)
{
    // GoogleTest appends this to the test's name, so the names in the table must be unique and
    // alphanumeric.
    return Info.param.Name;
}

class GroupAlignmentTest : public ::testing::TestWithParam<AlignmentCase>
{
};

std::uint64_t FirstValidNtp(const std::vector<std::uint64_t>& Stamps, EFirstValid Where, std::int32_t& Expected)
{
    const std::uint64_t Tick = Stamps[4] - Stamps[3];
    switch (Where)
    {
    case EFirstValid::AfterEvery:
        // One second is 1024 ticks past the last stamp, so no timestamp at or after the target
        // exists yet and the alignment has to be refused.
        return Stamps.back() + (std::uint64_t{1} << 32);
    case EFirstValid::BeforeFirst:
        // Multiplying before dividing keeps the fraction in integers: a tick of 4194304 gives
        // 12582912 / 10 = 1258291, while 3 / 10 on its own would be 0. The target lies before all
        // unread data, so ts[0] is nearest and nothing is skipped.
        return Stamps[0] - Tick * 3 / 10;
    case EFirstValid::EarlierNear:
        // A tick of 4194304 puts the target 1677721 units after ts[3] and 2516583 before ts[4], so
        // the 3 stamps ahead of ts[3] go.
        return Stamps[3] + Tick * 4 / 10;
    case EFirstValid::Tie:
        // The first pair of neighbours an even number of units apart.
        for (std::size_t Index = 1; Index + 1 < Stamps.size(); ++Index)
        {
            // An even gap has an exact middle: with 4194304 the target is 2097152 units from both
            // sides. The search starts at index 1, so choosing the earlier neighbour skips at
            // least one measurement and differs from skipping nothing.
            const std::uint64_t Gap = Stamps[Index + 1] - Stamps[Index];
            if (Gap % 2 == 0)
            {
                Expected = static_cast<std::int32_t>(Index);
                return Stamps[Index] + Gap / 2;
            }
        }
        ADD_FAILURE() << "no even gap";
        return 0;
    case EFirstValid::AtFifth:
        return Stamps[5];
    }
    return 0;
}

TEST_P(GroupAlignmentTest, SkipsTheMeasurementsAheadOfTheNearestTimestamp)
{
    const AlignmentCase& Case = GetParam();
    GroupMeasurement Measurement(true);
    if (Case.MinUnread != 0)
        Measurement.LeaveUnread(Case.MinUnread);
    const std::uint32_t A = Measurement.Data(MemberA)->GetValuesFillLevel();
    const std::uint32_t B = Measurement.Data(MemberB)->GetValuesFillLevel();
    const std::uint32_t T = Measurement.Stamps()->GetTimestampsFillLevel();
    std::int32_t Skipped = Case.Skipped;
    const std::uint64_t First = FirstValidNtp(Measurement.PeekTimestamps<std::uint64_t>(), Case.FirstValid, Skipped);
    CLogCapture Log;

    EXPECT_EQ(Measurement.Device().DiscardFirstMeasurementsNtp(Rate, First), Case.Result);

    const auto Records = Log.Starting("1024.000000Hz (5:4194304:0)");
    if (Case.Record == nullptr)
        EXPECT_TRUE(Records.empty());
    else
    {
        ASSERT_EQ(Records.size(), 1u);
        // MinNum is the smallest of the three fill levels. With A cut down to 5 the record says
        // Offset: 5 MinNum: 5 and the group is not yet synchronized; with 6 one measurement
        // remains at the target and it is.
        const std::string Expected =
            std::string(Case.Record) + " -> FirstValidTimestamp: " + std::to_string(First) +
            "s Offset: " + std::to_string(Case.FirstValid == EFirstValid::AtFifth ? 5 : Skipped) +
            " MinNum: " + std::to_string(std::min(A, std::min(B, T)));
        EXPECT_NE(Records[0].Message.find(Expected), std::string::npos) << Records[0].Message;
    }
    // All three rings lose the same number, which keeps values and timestamps in step. A refused
    // alignment takes nothing, even where the record names an offset of 5.
    const std::uint32_t Gone = Case.Result ? static_cast<std::uint32_t>(Skipped) : 0;
    EXPECT_EQ(Measurement.Data(MemberA)->GetValuesFillLevel(), A - Gone);
    EXPECT_EQ(Measurement.Data(MemberB)->GetValuesFillLevel(), B - Gone);
    EXPECT_EQ(Measurement.Stamps()->GetTimestampsFillLevel(), T - Gone);
    EXPECT_EQ(Measurement.Device().IsGroupSynchronized(Rate), Case.Result);
    EXPECT_EQ(Measurement.State(), Case.Result ? Stream::Synchronized : Stream::Providing);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GroupAlignmentTest,
    ::testing::Values(AlignmentCase{"EveryTimestampEarlier", EFirstValid::AfterEvery, 0, false, nullptr, 0},
                      AlignmentCase{"NearestIsTheFirst", EFirstValid::BeforeFirst, 0, true, Synchronized, 0},
                      AlignmentCase{"EarlierNeighbourIsNearer", EFirstValid::EarlierNear, 0, true, Synchronized, 3},
                      AlignmentCase{"TieGoesToTheEarlier", EFirstValid::Tie, 0, true, Synchronized, 0},
                      AlignmentCase{"OffsetAtTheMinimum", EFirstValid::AtFifth, 5, false, NotYet, 5},
                      AlignmentCase{"OffsetBelowTheMinimum", EFirstValid::AtFifth, 6, true, Synchronized, 5}),
    PrintName);

TEST(GroupAlignmentSecondsTest, SecondsFormFindsTheNearerNeighbour)
{
    GroupMeasurement Measurement(false);
    const auto Stamps = Measurement.PeekTimestamps<double>();
    const std::uint32_t A = Measurement.Data(MemberA)->GetValuesFillLevel();
    const double Tick = Stamps[4] - Stamps[3];
    CLogCapture Log;
    // The target is 0.4 tick after ts[3] and 0.6 tick before ts[4], so three measurements go, as
    // in the row EarlierNeighbourIsNearer.
    EXPECT_TRUE(Measurement.Device().DiscardFirstMeasurements(Rate, Stamps[3] + 0.4 * Tick));
    EXPECT_EQ(Measurement.Data(MemberA)->GetValuesFillLevel(), A - 3);
    EXPECT_EQ(Measurement.State(), Stream::Synchronized);
    EXPECT_EQ(Log.Starting("1024.000000Hz (5:4194304:0)").size(), 1u);
}

TEST(GroupAlignmentSecondsTest, RateWithoutTimeChannelAlignsNothing)
{
    GroupMeasurement Measurement(false);
    CLogCapture Log;
    // No signal has 500 Hz. The call answers false without a record, and the 1024 Hz group stays
    // unaligned.
    EXPECT_FALSE(Measurement.Device().DiscardFirstMeasurements(500.0, 1.0));
    EXPECT_TRUE(Log.Starting("500.000000Hz").empty());
    EXPECT_EQ(Measurement.State(), Stream::Providing);
}

TEST(GroupOperationsTest, UnreadResetAndRefuseMoveTheGroupsRings)
{
    GroupMeasurement Measurement(false);
    Stream::CDevice& Device = Measurement.Device();
    const auto Counts = [&] {
        return std::vector<std::uint32_t>{Measurement.Data(MemberA)->GetValuesFillLevel(),
                                          Measurement.Data(MemberB)->GetValuesFillLevel(),
                                          Measurement.Stamps()->GetTimestampsFillLevel()};
    };
    const auto Less = [](std::vector<std::uint32_t> Counts, std::uint32_t By) {
        for (std::uint32_t& Count : Counts)
            Count -= By;
        return Counts;
    };
    const std::vector<std::uint32_t> Full = Counts();
    // The target is ts[10] itself: 10 measurements go, then giving back 4 leaves 6 missing.
    ASSERT_TRUE(Device.DiscardFirstMeasurements(Rate, Measurement.PeekTimestamps<double>()[10]));
    EXPECT_EQ(Counts(), Less(Full, 10));
    EXPECT_EQ(Device.UnreadGroupMeasurements(Rate, 4), Stream::Ok);
    EXPECT_EQ(Counts(), Less(Full, 6));
    // The host's time channel is no internal one: refuse leaves it alone.
    EXPECT_EQ(Device.RefuseGroupInternalTimestamps(Rate, 3), Stream::Ok);
    EXPECT_EQ(Counts(), Less(Full, 6));
    // Reset also gives back the 6 measurements still missing from the alignment. The counts can
    // equal Full because nothing new has arrived since.
    EXPECT_EQ(Device.ResetGroupMeasurements(Rate), Stream::Ok);
    EXPECT_EQ(Counts(), Full);
}

TEST(GroupOperationsTest, PlainSignalKeepsItsValuesWithItsTimestamps)
{
    GroupMeasurement Measurement(false, true);
    Stream::CDevice& Device = Measurement.Device();
    // A negative id marks the internal time channel. It shares the signal's data object, so the
    // values and timestamps of G.A sit in one place and must move together.
    ASSERT_LT(Device.FindGroupTimestampSignal(Rate)->Id, 0);
    const auto Plain = Measurement.Data(MemberA);
    ASSERT_EQ(Measurement.Stamps(), Plain);
    const std::uint32_t Count = Plain->GetValuesFillLevel();
    ASSERT_EQ(Plain->GetTimestampsFillLevel(), Count);
    const auto Paired = [&] { return Plain->GetValuesFillLevel() == Plain->GetTimestampsFillLevel(); };

    // Refusing timestamps here would leave values without their stamps, so the call reports Ok and
    // changes nothing.
    EXPECT_EQ(Device.RefuseGroupInternalTimestamps(Rate, 3), Stream::Ok);
    EXPECT_EQ(Plain->GetTimestampsFillLevel(), Count);
    // Seven go from both, two come back, then the reset returns the rest: Count - 7, Count - 5,
    // Count.
    ASSERT_TRUE(Device.DiscardFirstMeasurements(Rate, Measurement.PeekTimestamps<double>()[7]));
    EXPECT_EQ(Plain->GetValuesFillLevel(), Count - 7);
    EXPECT_TRUE(Paired());
    EXPECT_EQ(Device.UnreadGroupMeasurements(Rate, 2), Stream::Ok);
    EXPECT_EQ(Plain->GetValuesFillLevel(), Count - 5);
    EXPECT_TRUE(Paired());
    EXPECT_EQ(Device.ResetGroupMeasurements(Rate), Stream::Ok);
    EXPECT_EQ(Plain->GetValuesFillLevel(), Count);
    EXPECT_TRUE(Paired());
}

TEST(GroupOperationsTest, FirstCommonTimestampIsOneTickAfterTheGroupsFirst)
{
    GroupMeasurement Measurement(true);
    const std::uint64_t First = Measurement.Device().GetFirstCommonTimestampNtp();
    ASSERT_NE(First, 0u);
    EXPECT_EQ(Measurement.Device().GetFirstCommonTimestamp(), (Stream::NtpTime{First, 0}.ToSeconds()));
    // Members write from the group's first common timestamp on: the first unread one is at
    // most one tick before the device's.
    const std::uint64_t Earliest = Measurement.PeekTimestamps<std::uint64_t>()[0];
    EXPECT_LE(Earliest, First);
    EXPECT_GE(Earliest + 4194304, First);
    EXPECT_EQ(Measurement.Session().GetDeviceFirstCommonTimestampNtp(Measurement.Device()), First);
}

TEST(GroupOperationsTest, TwoHostThreadsRacingTheFirstAlignmentSkipOnce)
{
    GroupMeasurement Measurement(false);
    const std::uint32_t T = Measurement.Stamps()->GetTimestampsFillLevel();
    // Seconds times 2^32 give units of 2^-32 s. Bits lost in the double do not matter as long as
    // the error stays far below half a tick, since the nearest stamp is then still ts[6].
    const auto First = static_cast<std::uint64_t>(Measurement.PeekTimestamps<double>()[6] * 4294967296.0);
    CLogCapture Log;
    std::atomic<bool> Go{false};
    std::atomic<int> Counted{0};
    std::vector<std::thread> Hosts;
    for (int Host = 0; Host < 2; ++Host)
        Hosts.emplace_back([&] {
            // Both threads wait for Go, so that they enter the alignment as close together as
            // possible.
            while (!Go.load())
                std::this_thread::yield();
            // The first lambda always agrees and the second supplies the target. The call has to
            // return true to the thread that finds the group aligned as well as to the one that
            // aligns it, or Counted would stay at 1.
            if (Measurement.Device().AlignGroupOnce(
                    Rate, false, [] { return true; }, [First] { return First; }))
                ++Counted;
        });
    Go = true;
    for (std::thread& Host : Hosts)
        Host.join();
    EXPECT_EQ(Counted.load(), 2);
    EXPECT_EQ(Log.Starting("1024.000000Hz (5:4194304:0)").size(), 1u);
    // A second skip would leave T - 12.
    EXPECT_EQ(Measurement.Stamps()->GetTimestampsFillLevel(), T - 6);
}

TEST(GroupOperationsTest, HostThreadsPollGroupCountsWhileTheWorkerWrites)
{
    // The last argument keeps the simulator sending, so the worker writes while the threads count.
    GroupMeasurement Measurement(false, false, false);
    CLogCapture Log;
    Stream::CSession& Session = Measurement.Session();
    Stream::CDevice& Device = Measurement.Device();
    std::vector<std::thread> Hosts;
    for (int Host = 0; Host < 3; ++Host)
        Hosts.emplace_back([&, Host] {
            std::vector<double> Values(64);
            for (int Poll = 0; Poll < 300; ++Poll)
            {
                // IsGroupReady also performs the first alignment, which is why the device ends up
                // Synchronized. Three threads with 300 polls each must still produce a single
                // record.
                if (Session.IsGroupReady(Device, Rate))
                    Device.GetGroupMinMeasurements(Rate);
                Device.GetGroupMaxMeasurements(Rate);
                Device.GetFirstCommonTimestamp();
                std::uint32_t Read = 0;
                // One thread alone reads values, so the ring has a single reader next to the
                // worker that writes.
                if (Host == 2)
                    Device.GetSignal(MemberA)->SignalData.Get()->ReadValues(Values.data(), 64, true, Read, 0);
                std::this_thread::yield();
            }
        });
    for (std::thread& Host : Hosts)
        Host.join();
    EXPECT_EQ(Measurement.State(), Stream::Synchronized);
    EXPECT_EQ(Log.Starting("1024.000000Hz (5:4194304:0)").size(), 1u);
}

TEST(GroupStateTest, LateAlignmentLeavesAStoppedDeviceAlone)
{
    GroupMeasurement Measurement(false);
    Measurement.Simulated().Simulator().SetSilent(false);
    ASSERT_EQ(QEL_Stream_StopSessionDevice(Measurement.Simulated().SesId(), DevId), 0);
    ASSERT_TRUE(Measurement.Simulated().WaitForState(DevId, Stream::Initialized));
    // Called by hand, as an alignment would that finishes after the stop. The notice must not move
    // an Initialized device to Synchronized.
    Measurement.Device().OnGroupsSynchronized();
    EXPECT_EQ(Measurement.State(), Stream::Initialized);
}

TEST(GroupStateTest, SynchronizedWithGroupsParksTheStartDeadline)
{
    devsim::DeviceConfig Config = GroupConfig(false);
    // GroupMeasurement starts with a time-out of 0, so this test sets up its own session, with
    // rate groups enabled.
    CSimulatedSession Session(Config);
    ASSERT_EQ(QEL_Stream_EnableSessionUseDataRateGroups(Session.SesId()), 0);
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Session.SesId(), DevId, MemberA, "G.A", Rate, false), 0);
    // A time-out that a loaded machine still meets; twice that from the start, a deadline left
    // armed would have ended the measurement.
    constexpr unsigned TimeoutMs = 1500;
    // Read before the start call, so 2 * 1500 = 3000 ms from here lies well past the deadline,
    // however long the wait for the group took.
    const auto Started = std::chrono::steady_clock::now();
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), DevId, 0, TimeoutMs), 0);
    Stream::CSession& Library = *Stream::CSystem::Instance().FindSession(Session.SesId());
    Stream::CDevice& Device = *Session.Device(DevId);
    ASSERT_TRUE(WaitUntil([&] { return Library.IsGroupReady(Device, Rate); }));
    EXPECT_EQ(Session.State(DevId), Stream::Synchronized);
    std::this_thread::sleep_until(Started + std::chrono::milliseconds(2 * TimeoutMs));
    EXPECT_EQ(Session.State(DevId), Stream::Synchronized);
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);
}
}  // namespace
