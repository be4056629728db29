// The data path through the exported functions against the simulated device: registration,
// decoding and timestamping, the read exports with their return codes, stop and restart.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "api/Session.h"
#include "api/System.h"
#include "core/Device.h"
#include "core/Signal.h"
#include "core/SignalData.h"
#include "core/ValueCodec.h"
#include "qel_stream.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CSimulatedSession;
using qeltest::WaitUntil;

constexpr int kDev = 3;

// The defaults describe a big-endian 64-bit real sent without timestamps of its own, so a test
// names just what it is about and sets further fields on the result.
devsim::SignalConfig MakeSignal(const std::string& Path, double Rate,
                                devsim::ValueType Type = devsim::ValueType::Real64,
                                devsim::Pattern Layout = devsim::Pattern::V,
                                devsim::ByteOrder Order = devsim::ByteOrder::Big)
{
    devsim::SignalConfig Signal;
    Signal.Path = Path;
    Signal.Rate = Rate;
    Signal.Type = Type;
    Signal.Layout = Layout;
    Signal.Order = Order;
    return Signal;
}

devsim::DeviceConfig MakeConfig(std::vector<devsim::SignalConfig> Signals)
{
    devsim::DeviceConfig Config;
    Config.Signals = std::move(Signals);
    return Config;
}

// Bundles a simulated session with the waits and polling reads that the tests share. Its helpers
// address device kDev in that session through the exports, so the session has to be connected with
// kDev before they are of use.
class DataPath
{
public:
    explicit DataPath(devsim::DeviceConfig Config) : Session(std::move(Config)) {}

    int Ses() const { return Session.SesId(); }

    // A start that returns anything but 0 ends here without waiting. After a successful start the
    // device still has to reach a state in which reads are answered, hence the wait.
    bool StartMeasuring(unsigned TimeoutMs = 60000)
    {
        return QEL_Stream_StartSessionDevice(Ses(), kDev, 0, TimeoutMs) == 0 && WaitMeasuring();
    }

    bool WaitMeasuring()
    {
        return WaitUntil([&] {
            const std::int32_t State = Session.State(kDev);
            return State == Stream::Providing || State == Stream::Synchronized;
        });
    }

    // Reads values until Count have come, or the patience ran out.
    std::vector<double> ReadValues(int SigId, std::size_t Count)
    {
        std::vector<double> Out;
        // Each poll appends up to 512 values, so the result may be longer than Count. Codes other
        // than 0 are passed over and polling goes on; a timeout therefore shows as a short vector,
        // which callers check by size. With Count 0 exactly one read is made.
        WaitUntil([&] {
            double Buffer[512];
            unsigned Read = 0;
            if (QEL_Stream_ReadSessionDeviceSignalValues(Ses(), kDev, SigId, Buffer, 512, &Read) == 0)
                Out.insert(Out.end(), Buffer, Buffer + Read);
            return Out.size() >= Count;
        });
        return Out;
    }

    std::vector<std::uint64_t> ReadNtp(int SigId, std::size_t Count)
    {
        std::vector<std::uint64_t> Out;
        // Same polling as ReadValues, but with the raw 64-bit stamps, seconds in the upper and
        // fraction in the lower 32 bits, so that steps can be compared exactly.
        WaitUntil([&] {
            std::uint64_t Buffer[512];
            unsigned Read = 0;
            if (QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(Ses(), kDev, SigId, Buffer, 512, &Read) == 0)
                Out.insert(Out.end(), Buffer, Buffer + Read);
            return Out.size() >= Count;
        });
        return Out;
    }

    std::vector<std::int32_t> SignalIds()
    {
        std::vector<std::int32_t> Ids;
        Session.Device(kDev)->ForEachSignal([&](Stream::CSignal& Signal) { Ids.push_back(Signal.Id); });
        return Ids;
    }

    CSimulatedSession Session;
};

// Value of sample k: distinct, exact in a double and negative for the signed types at first.
double SampleValue(devsim::ValueType Type, std::uint64_t K)
{
    switch (Type)
    {
    case devsim::ValueType::S32:
    case devsim::ValueType::S64:
        // Runs -100, -97, -94 and turns positive at k = 34, so both the sign extension and the
        // change of sign are covered.
        return static_cast<double>(K) * 3.0 - 100.0;
    case devsim::ValueType::U64:
        // The factor is 2^40, so the low 32 bits are 7 in every sample and k shows in the upper
        // half alone; a decoder that lost the upper half would give 7 each time.
        return static_cast<double>(K) * 1099511627776.0 + 7.0;
    case devsim::ValueType::Real32:
        return static_cast<double>(K) + 0.5;
    case devsim::ValueType::Real64:
        return static_cast<double>(K) * -1.25;
    default:
        return static_cast<double>(K) * 3.0 + 1.0;
    }
}

TEST(ReadExports, EveryValueTypeAndByteOrderDecodesExactly)
{
    const devsim::ValueType Types[] = {devsim::ValueType::U32, devsim::ValueType::S32,    devsim::ValueType::U64,
                                       devsim::ValueType::S64, devsim::ValueType::Real32, devsim::ValueType::Real64};
    std::vector<devsim::SignalConfig> Signals;
    // Six types, two byte orders and two layouts make 24 signals, all measured at once; the
    // position in the vector serves as signal id.
    for (const devsim::ValueType Type : Types)
        for (const devsim::ByteOrder Order : {devsim::ByteOrder::Big, devsim::ByteOrder::Little})
            for (const devsim::Pattern Layout : {devsim::Pattern::V, devsim::Pattern::TV})
            {
                devsim::SignalConfig Signal = MakeSignal(std::string(devsim::ToText(Type)) + "." +
                                                             devsim::ToText(Order) + "." + devsim::ToText(Layout),
                                                         500, Type, Layout, Order);
                // Type is captured by value, since the simulator calls this after the loop
                // variable is gone.
                Signal.Value = [Type](std::uint64_t K) { return SampleValue(Type, K); };
                Signals.push_back(Signal);
            }
    DataPath Path(MakeConfig(Signals));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    for (std::size_t Index = 0; Index < Signals.size(); ++Index)
        ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, static_cast<int>(Index),
                                                        Signals[Index].Path.c_str()));
    ASSERT_TRUE(Path.StartMeasuring());

    for (std::size_t Index = 0; Index < Signals.size(); ++Index)
    {
        SCOPED_TRACE(Signals[Index].Path);
        const devsim::ValueType Type = Signals[Index].Type;
        const std::vector<double> Values = Path.ReadValues(static_cast<int>(Index), 20);
        ASSERT_GE(Values.size(), 20u);
        // The first value read is some sample k; the rest follow it without a gap.
        double First = Values[0];
        std::uint64_t K = 0;
        // Reading starts at an unknown sample, so k is searched from the first value: for S32, -40
        // gives k = 20 and the next value must be -37. The bound turns a wrongly decoded value
        // into a failure rather than an endless search.
        while (SampleValue(Type, K) != First && K < 100000)
            ++K;
        ASSERT_LT(K, 100000u) << "first value " << First << " is no sample value";
        for (std::size_t I = 0; I < Values.size(); ++I)
            ASSERT_EQ(SampleValue(Type, K + I), Values[I]) << "value " << I;
    }
}

TEST(ReadExports, GridSpreadsTheRateRemainder)
{
    devsim::SignalConfig Signal = MakeSignal("Fast.Voltage", 2400);
    // Announces the rate as three samples per delta: 3 / 2400 s is 5368709 units of 2^-32 s, which
    // three does not divide.
    Signal.RateSamples = 3;
    // Has to come before DataPath, whose session takes over the options in force when it is
    // created.
    QEL_Stream_EnableNtpTimestampUsage();
    DataPath Path(MakeConfig({Signal}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Fast.Voltage"));
    ASSERT_TRUE(Path.StartMeasuring());
    const std::vector<std::uint64_t> Stamps = Path.ReadNtp(0, 60);
    ASSERT_GE(Stamps.size(), 60u);
    // Three samples span the delta of 5368709 units, each step within one unit of a third of it.
    for (std::size_t I = 1; I < Stamps.size(); ++I)
    {
        const std::uint64_t Step = Stamps[I] - Stamps[I - 1];
        ASSERT_TRUE(Step == 1789569 || Step == 1789570) << "step " << Step << " at " << I;
        if (I >= 3)
        {
            // Two steps of 1789570 and one of 1789569 make up the delta. Since this holds for any
            // three neighbours, the rounding never adds up; steps of 1789570 throughout would gain
            // one unit in each delta.
            ASSERT_EQ(5368709u, Stamps[I] - Stamps[I - 3]) << "at " << I;
        }
    }
}

TEST(ReadExports, CanFramesAreReadAsTriples)
{
    devsim::SignalConfig Can =
        MakeSignal("Can.Bus", 100, devsim::ValueType::CanRaw, devsim::Pattern::V, devsim::ByteOrder::Little);
    Can.CanDataLength = 12;
    DataPath Path(MakeConfig({Can}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Can.Bus"));
    ASSERT_TRUE(Path.StartMeasuring());
    // Six values are two frames of three: timestamp, header and data.
    const std::vector<double> Values = Path.ReadValues(0, 6);
    ASSERT_GE(Values.size(), 6u);
    // 2208988800 s lie between the NTP epoch of 1900 and the Unix epoch of 1970.
    const double NtpNow = static_cast<double>(std::time(nullptr)) + 2208988800.0;
    // Header and data travel as bit patterns inside doubles, so they are compared as bits, not as
    // numbers. The header holds the data length 12 in its upper 32 bits and, in the lower, a
    // number that the simulator raises by one with each frame.
    const std::uint64_t Header = Stream::CValueCodec::DoubleToBits(Values[1]);
    const std::uint64_t K = Header & 0xFFFFFFFFu;
    EXPECT_NEAR(NtpNow, Values[0], 10.0);
    EXPECT_EQ(std::uint64_t{12} << 32, Header & ~std::uint64_t{0xFFFFFFFFu});
    EXPECT_EQ(K, Stream::CValueCodec::DoubleToBits(Values[2])) << "the first 8 data bytes, first byte lowest";
    EXPECT_EQ(K + 1, Stream::CValueCodec::DoubleToBits(Values[4]) & 0xFFFFFFFFu);
    EXPECT_GT(Values[3], Values[0]);
}

TEST(ReadExports, TimedValuesCarryTheTimestampAdjustment)
{
    DataPath Path(MakeConfig(
        {MakeSignal("Timed.Value", 200, devsim::ValueType::S32, devsim::Pattern::TV, devsim::ByteOrder::Little),
         MakeSignal("Grid.Value", 200)}));
    // Set before the signals are registered, so both the signal with its own timestamps and the
    // one on a computed grid are created under the adjustment.
    ASSERT_EQ(0, QEL_Stream_SetSessionTimestampAdjustment(Path.Ses(), 1000));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Timed.Value"));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 1, "Grid.Value"));
    ASSERT_TRUE(Path.StartMeasuring());
    const double NtpNow = static_cast<double>(std::time(nullptr)) + 2208988800.0;
    for (const int SigId : {0, 1})
    {
        double Stamps[4];
        unsigned Read = 0;
        ASSERT_TRUE(WaitUntil([&] {
            return QEL_Stream_ReadSessionDeviceSignalTimestamps(Path.Ses(), kDev, SigId, Stamps, 4, &Read) == 0;
        }));
        // The shift of 1000 s is far above the tolerance of 10 s, so an adjustment left out or
        // applied twice is noticed.
        EXPECT_NEAR(NtpNow + 1000.0, Stamps[0], 10.0) << SigId;
    }
}

TEST(ReadExports, SignalsWithoutAnyRateStillProvide)
{
    devsim::SignalConfig Signal = MakeSignal("Slow.Value", 100);
    // Without an announced rate the device knows no sample period and cannot assign the signal to
    // a rate group, yet it still has to reach a measuring state and deliver values.
    Signal.AnnounceRate = false;
    DataPath Path(MakeConfig({Signal}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Slow.Value"));
    ASSERT_TRUE(Path.StartMeasuring());
    EXPECT_EQ((std::vector<std::int32_t>{0}), Path.SignalIds()) << "no group, so no internal time channel";
    EXPECT_GE(Path.ReadValues(0, 5).size(), 5u);
}

TEST(ReadExports, RateArrivingAfterRegistrationKeepsTheDataFlowing)
{
    devsim::SignalConfig Signal = MakeSignal("Late.Rate", 500);
    Signal.AnnounceRate = false;
    DataPath Path(MakeConfig({Signal}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Late.Rate"));
    ASSERT_TRUE(Path.StartMeasuring());
    ASSERT_GE(Path.ReadValues(0, 5).size(), 5u);

    Json::Value Rate;
    Rate["method"] = "signalRate";
    Rate["params"]["samples"] = 1;
    Rate["params"]["delta"]["type"] = "ntp";
    // 8589934 / 2^32 s is 2 ms, the true period at 500 Hz; only the time of its arrival is
    // unusual.
    Rate["params"]["delta"]["fraction"] = 8589934;
    Path.Session.Simulator().SendMeta(Path.Session.Simulator().SignalNumber("Late.Rate"), Rate);
    ASSERT_TRUE(Path.Session.Simulator().WaitDataFlushed());
    // Takes out up to 512 values that were waiting, so that the next 50 are not served from this
    // backlog.
    Path.ReadValues(0, 0);
    EXPECT_GE(Path.ReadValues(0, 50).size(), 50u) << "blocks after the rate still reach the ring";
    EXPECT_EQ(Stream::Providing, Path.Session.State(kDev));
}

TEST(ReadExports, InternalTimestampsSignalsPerGroupWithoutTimeChannel)
{
    DataPath Path(MakeConfig(
        {MakeSignal("G1.A", 1000), MakeSignal("G1.B", 1000), MakeSignal("G2.C", 100), MakeSignal("G3.D", 2.5)}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceGroupSignal(Path.Ses(), kDev, 0, "G1.A", 1000, false));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceGroupSignal(Path.Ses(), kDev, 1, "G1.B", 1000, false));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceGroupSignal(Path.Ses(), kDev, 2, "G2.C", 100, false));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceGroupSignal(Path.Ses(), kDev, 3, "G3.D", 2.5, false));
    // The last argument makes this signal a time channel for the 2.5 Hz group. The host thus
    // supplies that group's channel itself, and the device adds internal ones, -1 and -2, for the
    // 1000 Hz and 100 Hz groups alone.
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceGroupSignal(Path.Ses(), kDev, 4, "", 2.5, true));
    // Started by hand, because StartMeasuring would also accept Synchronized, while this test
    // insists on Providing.
    ASSERT_EQ(0, QEL_Stream_StartSessionDevice(Path.Ses(), kDev, 0, 10000));
    ASSERT_TRUE(Path.Session.WaitForState(kDev, Stream::Providing));
    EXPECT_EQ((std::vector<std::int32_t>{-2, -1, 0, 1, 2, 3, 4}), Path.SignalIds());

    // The host's 2.5 Hz channel found its group; the kind-1 members read values, the channel
    // timestamps, and neither answers the other kind's read.
    ASSERT_TRUE(
        WaitUntil([&] { return QEL_Stream_GetSessionDeviceSignalMeasurementPos(Path.Ses(), kDev, 4) != 0xFFFFFFFFu; }));
    double Buffer[2];
    unsigned Read = 0;
    ASSERT_TRUE(WaitUntil(
        [&] { return QEL_Stream_ReadSessionDeviceSignalMeasurements(Path.Ses(), kDev, 4, Buffer, 1, &Read, 0) == 0; }));
    // Anything above this number is a date after 1970 in NTP seconds, so the channel gave absolute
    // time and not a sample value.
    EXPECT_GT(Buffer[0], 2208988800.0);
    EXPECT_EQ(-1, QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, 0, Buffer, 2, &Read));

    ASSERT_EQ(0, QEL_Stream_StopSessionDevice(Path.Ses(), kDev));
    ASSERT_TRUE(Path.Session.WaitForState(kDev, Stream::Initialized));
    // A stop drops the registrations, so a host has to register its signals again before the next
    // start.
    EXPECT_FALSE(QEL_Stream_HasSessionDeviceSignals(Path.Ses(), kDev));
}

TEST(ReadExports, ReturnCodes)
{
    devsim::SignalConfig Slow = MakeSignal("Slow.Value", 10);
    DataPath Path(MakeConfig({Slow, MakeSignal("Member.Value", 1000)}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Slow.Value"));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceGroupSignal(Path.Ses(), kDev, 1, "Member.Value", 1000, false));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 2, "Not.Offered"));

    double Buffer[64];
    // 77 is more than the 64 elements asked for, so no read can produce it. It shows that refusals
    // with -4, -3, -1 and -100 leave the count alone, while -101 sets it to 0.
    unsigned Read = 77;
    EXPECT_EQ(-4, QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, 0, Buffer, 64, &Read));
    // Id 99 was never registered, yet the answer is -4 and not -3: the device state is checked
    // before the signal is looked up.
    EXPECT_EQ(-4, QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, 99, Buffer, 64, &Read));
    EXPECT_EQ(0u, QEL_Stream_GetSessionDeviceSignalMinMeasurements(Path.Ses(), kDev, 0));
    EXPECT_EQ(77u, Read);
    ASSERT_TRUE(Path.StartMeasuring());

    EXPECT_EQ(-3, QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev + 1, 0, Buffer, 64, &Read));
    EXPECT_EQ(-3, QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, -1, Buffer, 64, &Read));
    EXPECT_EQ(-3, QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses() + 1, kDev, 0, Buffer, 64, &Read));
    EXPECT_EQ(77u, Read);
    // Signal 1 belongs to a group and signal 0 does not. Value reads serve the latter and
    // measurement reads the former; the wrong pairing is refused with -1 or, for the queries,
    // answered with a fixed value that stands for no result.
    EXPECT_EQ(-1, QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, 1, Buffer, 64, &Read));
    EXPECT_EQ(-1, QEL_Stream_ReadSessionDeviceSignalMeasurements(Path.Ses(), kDev, 0, Buffer, 1, &Read, 0));
    EXPECT_EQ(-1, QEL_Stream_UnreadSessionDeviceSignalMeasurements(Path.Ses(), kDev, 0, 1));
    EXPECT_EQ(0xFFFFFFFFu, QEL_Stream_GetSessionDeviceSignalMeasurementPos(Path.Ses(), kDev, 0));
    EXPECT_EQ(0u, QEL_Stream_GetSessionDeviceSignalMinMeasurements(Path.Ses(), kDev, 1));
    EXPECT_EQ(Stream::Ok, Path.Session.Device(kDev)->GetSignal(1)->ErrorCode.load()) << "code 11 is not stored";

    // Registering a path that the device does not offer succeeds, and so does the start; the gap
    // shows only when the signal is read.
    EXPECT_EQ(-100, QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, 2, Buffer, 64, &Read));
    EXPECT_EQ(77u, Read);
    EXPECT_EQ(Stream::SignalDataObjectNotAvailable, Path.Session.Device(kDev)->GetSignal(2)->ErrorCode.load());

    // At 10 Hz a new sample comes every 100 ms, so repeated reads soon find the buffer empty and
    // get -101; the next loop then waits for the following sample.
    ASSERT_TRUE(WaitUntil(
        [&] { return QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, 0, Buffer, 64, &Read) == -101; }));
    EXPECT_EQ(0u, Read);
    EXPECT_EQ(Stream::SignalDataNotAvailable, Path.Session.Device(kDev)->GetSignal(0)->ErrorCode.load());
    ASSERT_TRUE(WaitUntil(
        [&] { return QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, 0, Buffer, 64, &Read) == 0; }));
    EXPECT_GT(Read, 0u);
    EXPECT_EQ(Stream::SignalDataNotAvailable, Path.Session.Device(kDev)->GetSignal(0)->ErrorCode.load())
        << "a successful read keeps the stored code";

    // Exact reads of a group member: too many moves nothing; read and unread restore the position.
    const unsigned Before = QEL_Stream_GetSessionDeviceSignalMeasurementPos(Path.Ses(), kDev, 1);
    // The offset of 4000000 lies far beyond a ring that wraps at 60000, so the request cannot be
    // met, and the position must stay where it was.
    EXPECT_EQ(-101, QEL_Stream_ReadSessionDeviceSignalMeasurements(Path.Ses(), kDev, 1, Buffer, 64, &Read, 4000000));
    EXPECT_EQ(0u, Read);
    EXPECT_EQ(Before, QEL_Stream_GetSessionDeviceSignalMeasurementPos(Path.Ses(), kDev, 1));
    ASSERT_TRUE(WaitUntil([&] {
        return QEL_Stream_ReadSessionDeviceSignalMeasurements(Path.Ses(), kDev, 1, Buffer, 10, &Read, 0) == 0;
    }));
    EXPECT_EQ(10u, Read);
    const unsigned After = QEL_Stream_GetSessionDeviceSignalMeasurementPos(Path.Ses(), kDev, 1);
    EXPECT_NE(Before, After);
    ASSERT_EQ(0, QEL_Stream_UnreadSessionDeviceSignalMeasurements(Path.Ses(), kDev, 1, 10));
    const unsigned Restored = QEL_Stream_GetSessionDeviceSignalMeasurementPos(Path.Ses(), kDev, 1);
    // Positions wrap at 60000. Adding that number first keeps the unsigned subtraction from
    // running below zero: After = 4 gives 59994.
    EXPECT_EQ((After + 60000 - 10) % 60000, Restored);
}

TEST(ReadExports, OverrunIsReportedOnceByTheNextCopyingRead)
{
    DataPath Path(MakeConfig({MakeSignal("Fast.Value", 1000)}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Fast.Value"));
    // Keeps the ring small, so that some 1500 unread samples, 1.5 s at 1000 Hz, are enough to
    // overrun it.
    ASSERT_EQ(0, QEL_Stream_SetSessionDeviceSignalBufferMinDuration(Path.Ses(), kDev, 0, 1));
    ASSERT_TRUE(Path.StartMeasuring());
    Path.ReadValues(0, 1);
    const std::uint64_t Sent = Path.Session.Simulator().SamplesSent("Fast.Value");
    ASSERT_TRUE(WaitUntil([&] { return Path.Session.Simulator().SamplesSent("Fast.Value") > Sent + 1500; }));

    std::vector<double> Buffer(2000);
    unsigned Read = 0;
    int Result = -101;
    ASSERT_TRUE(WaitUntil([&] {
        Result = QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, 0, Buffer.data(), 2000, &Read);
        return Result != -101;
    }));
    EXPECT_EQ(-103, Result);
    EXPECT_EQ(0u, Read);
    // The report is given once and clears itself, so reads succeed again from here.
    ASSERT_TRUE(WaitUntil([&] {
        return QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, 0, Buffer.data(), 2000, &Read) == 0;
    }));
    EXPECT_GT(Read, 0u);
    // 2000 were asked for and more than 1500 sent, but fewer than 1000 may come back, so the read
    // must not hand out the stretch that was overrun.
    EXPECT_LT(Read, 1000u);
}

TEST(ReadExports, StopReleasesEverySignalAndASecondStartWorks)
{
    DataPath Path(MakeConfig({MakeSignal("Cycle.A", 1000), MakeSignal("Cycle.B", 200)}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    // The stop releases the signals, so each round registers the same ids anew; a leftover from
    // the first round would get in the way of the second. One signal is plain and one in a group,
    // since both kinds have to be released.
    for (int Round = 0; Round < 2; ++Round)
    {
        SCOPED_TRACE(Round);
        ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Cycle.A"));
        ASSERT_EQ(0, QEL_Stream_InitSessionDeviceGroupSignal(Path.Ses(), kDev, 1, "Cycle.B", 200, false));
        ASSERT_TRUE(Path.StartMeasuring());
        EXPECT_GE(Path.ReadValues(0, 20).size(), 20u);
        ASSERT_EQ(0, QEL_Stream_StopSessionDevice(Path.Ses(), kDev));
        ASSERT_TRUE(Path.Session.WaitForState(kDev, Stream::Initialized));
        EXPECT_FALSE(QEL_Stream_HasSessionDeviceSignals(Path.Ses(), kDev));
    }
}

struct NullBufferRead
{
    const char* Name;
    // A plain function pointer, which lambdas without captures convert to; signal id and buffer
    // are therefore fixed inside each entry.
    int (*Read)(int SesId, unsigned* Count);
};

// Signal 0 is a kind-0 signal in seconds, 1 a group member, 2 a kind-0 signal with NTP timestamps.
const NullBufferRead kNullBufferReads[] = {
    {"values",
     [](int SesId, unsigned* Count) {
         return QEL_Stream_ReadSessionDeviceSignalValues(SesId, kDev, 0, nullptr, 64, Count);
     }},
    {"timestamps",
     [](int SesId, unsigned* Count) {
         return QEL_Stream_ReadSessionDeviceSignalTimestamps(SesId, kDev, 0, nullptr, 64, Count);
     }},
    {"ntp timestamps",
     [](int SesId, unsigned* Count) {
         return QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(SesId, kDev, 2, nullptr, 64, Count);
     }},
    {"ntp timestamps of a signal in seconds",
     [](int SesId, unsigned* Count) {
         // Signal 0 was created without NTP timestamps; a null buffer gives 0 even for this
         // pairing.
         return QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(SesId, kDev, 0, nullptr, 64, Count);
     }},
    {"measurements with an offset",
     [](int SesId, unsigned* Count) {
         // Offset 5 would move the position if the null buffer were noticed only after skipping;
         // the test compares the position afterwards.
         return QEL_Stream_ReadSessionDeviceSignalMeasurements(SesId, kDev, 1, nullptr, 64, Count, 5);
     }},
};

// Measures a plain signal (0), a group member (1) and a plain signal with NTP timestamps (2).
void StartPlainMemberAndNtpSignals(DataPath& Path)
{
    // A failed ASSERT leaves only this function, so the callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Plain.Value"));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceGroupSignal(Path.Ses(), kDev, 1, "Member.Value", 1000, false));
    // The change comes after signals 0 and 1 and before signal 2, because a signal takes the
    // option when it is registered. Any earlier, and signal 0 would have NTP timestamps too.
    Stream::CSystem::Instance().FindSession(Path.Ses())->Options.Change([](Stream::SessionOptions& Options) {
        Options.NtpTimestampUsage = true;
    });
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 2, "Ntp.Value"));
    ASSERT_TRUE(Path.StartMeasuring());
}

TEST(ReadExports, NullBufferReadsNothingAndReturnsZero)
{
    DataPath Path(
        MakeConfig({MakeSignal("Plain.Value", 1000), MakeSignal("Member.Value", 1000), MakeSignal("Ntp.Value", 1000)}));
    ASSERT_NO_FATAL_FAILURE(StartPlainMemberAndNtpSignals(Path));
    // With more than 10 elements waiting, a count of 0 can only come from the null buffer and not
    // from an empty ring.
    ASSERT_TRUE(WaitUntil([&] {
        return QEL_Stream_GetSessionDeviceSignalMinMeasurements(Path.Ses(), kDev, 0) > 10 &&
               QEL_Stream_GetSessionDeviceSignalMinMeasurements(Path.Ses(), kDev, 2) > 10;
    }));
    double One = 0.0;
    unsigned Count = 0;
    ASSERT_TRUE(WaitUntil(
        [&] { return QEL_Stream_ReadSessionDeviceSignalMeasurements(Path.Ses(), kDev, 1, &One, 1, &Count, 0) == 0; }));
    const unsigned MemberPos = QEL_Stream_GetSessionDeviceSignalMeasurementPos(Path.Ses(), kDev, 1);

    for (const NullBufferRead& Case : kNullBufferReads)
    {
        SCOPED_TRACE(Case.Name);
        Count = 77;
        EXPECT_EQ(0, Case.Read(Path.Ses(), &Count));
        EXPECT_EQ(0u, Count);
    }
    EXPECT_EQ(MemberPos, QEL_Stream_GetSessionDeviceSignalMeasurementPos(Path.Ses(), kDev, 1)) << "nothing skipped";
    for (const int SigId : {0, 1, 2})
        EXPECT_EQ(Stream::Ok, Path.Session.Device(kDev)->GetSignal(SigId)->ErrorCode.load()) << SigId;
}

struct CountedRead
{
    const char* Name;
    // Must be the id used inside Read: the test watches the fill level of this signal and reads
    // through the lambda.
    int SigId;
    // Between neighbouring elements: one sample, or one period of the 1000 Hz signals in seconds.
    double Step;
    // Reads up to Max (at most 64) elements of its signal into Out, NTP timestamps in seconds.
    int (*Read)(int SesId, unsigned Max, unsigned* Count, double* Out);
};

// Signal 0 is a kind-0 signal in seconds, 1 a group member, 2 a kind-0 signal with NTP timestamps.
const CountedRead kCountedReads[] = {
    {"values", 0, 1.0,
     [](int SesId, unsigned Max, unsigned* Count, double* Out) {
         return QEL_Stream_ReadSessionDeviceSignalValues(SesId, kDev, 0, Out, Max, Count);
     }},
    {"timestamps", 0, 0.001,
     [](int SesId, unsigned Max, unsigned* Count, double* Out) {
         return QEL_Stream_ReadSessionDeviceSignalTimestamps(SesId, kDev, 0, Out, Max, Count);
     }},
    {"ntp timestamps", 2, 0.001,
     [](int SesId, unsigned Max, unsigned* Count, double* Out) {
         std::uint64_t Stamps[64];
         const int Result = QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(SesId, kDev, 2, Stamps, Max, Count);
         // The refused call passes a null count, so it is tested before use; nothing is converted
         // then.
         for (unsigned I = 0; Count != nullptr && I < *Count; ++I)
             Out[I] =
                 static_cast<double>(Stamps[I] >> 32) + static_cast<double>(Stamps[I] & 0xFFFFFFFFu) / 4294967296.0;
         return Result;
     }},
    {"measurements", 1, 1.0,
     [](int SesId, unsigned Max, unsigned* Count, double* Out) {
         return QEL_Stream_ReadSessionDeviceSignalMeasurements(SesId, kDev, 1, Out, Max, Count, 0);
     }},
};

TEST(ReadExports, NullCountIsRefusedAndTheNextReadGetsTheNextElement)
{
    DataPath Path(
        MakeConfig({MakeSignal("Plain.Value", 1000), MakeSignal("Member.Value", 1000), MakeSignal("Ntp.Value", 1000)}));
    ASSERT_NO_FATAL_FAILURE(StartPlainMemberAndNtpSignals(Path));

    for (const CountedRead& Case : kCountedReads)
    {
        SCOPED_TRACE(Case.Name);
        double Last = 0.0;
        unsigned Count = 0;
        ASSERT_TRUE(WaitUntil([&] { return Case.Read(Path.Ses(), 1, &Count, &Last) == 0 && Count == 1; }));
        // Enough unread that a read which ignored the missing count would take all 64.
        const std::shared_ptr<Stream::CSignalData> Data =
            Path.Session.Device(kDev)->GetSignal(Case.SigId)->SignalData.Get();
        ASSERT_NE(nullptr, Data);
        ASSERT_TRUE(WaitUntil([&] { return Data->GetValuesFillLevel() > 100; }));
        double Ignored[64];
        EXPECT_EQ(-1, Case.Read(Path.Ses(), 64, nullptr, Ignored));

        double Next = 0.0;
        ASSERT_TRUE(WaitUntil([&] { return Case.Read(Path.Ses(), 1, &Count, &Next) == 0 && Count == 1; }));
        // For values, a refused read that still took its 64 would make the difference 65 instead
        // of 1. The 1 percent leaves room for rounding: doubles near today's NTP seconds are about
        // 0.5 microseconds apart, against a tolerance of 10.
        EXPECT_NEAR(Case.Step, Next - Last, Case.Step * 0.01) << "the element after " << Last;
    }
}

struct SignalRead
{
    const char* Name;
    // Unlike the reads of the tables above, this one takes all three ids, so that it can be aimed
    // at sessions, devices and signals that do not exist.
    int (*Read)(int SesId, int DevId, int SigId, unsigned* Count);
};

const SignalRead kSignalReads[] = {
    {"values",
     [](int SesId, int DevId, int SigId, unsigned* Count) {
         double Out[4];
         return QEL_Stream_ReadSessionDeviceSignalValues(SesId, DevId, SigId, Out, 4, Count);
     }},
    {"timestamps",
     [](int SesId, int DevId, int SigId, unsigned* Count) {
         double Out[4];
         return QEL_Stream_ReadSessionDeviceSignalTimestamps(SesId, DevId, SigId, Out, 4, Count);
     }},
    {"ntp timestamps",
     [](int SesId, int DevId, int SigId, unsigned* Count) {
         std::uint64_t Out[4];
         return QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(SesId, DevId, SigId, Out, 4, Count);
     }},
    {"measurements",
     [](int SesId, int DevId, int SigId, unsigned* Count) {
         double Out[4];
         return QEL_Stream_ReadSessionDeviceSignalMeasurements(SesId, DevId, SigId, Out, 4, Count, 0);
     }},
};

struct ReadTarget
{
    const char* Where;
    int SesId;
    int DevId;
    int SigId;
    // The result of a read with a count output.
    int Counted;
};

// Every read of every target: -1 without a count output, whatever the lookups would say.
void ExpectNullCountRefused(const std::vector<ReadTarget>& Targets)
{
    for (const SignalRead& Read : kSignalReads)
        for (const ReadTarget& Target : Targets)
        {
            SCOPED_TRACE(std::string(Read.Name) + ", " + Target.Where);
            EXPECT_EQ(-1, Read.Read(Target.SesId, Target.DevId, Target.SigId, nullptr));
            unsigned Count = 77;
            // The same call with a count proves that the target fails in the way its entry claims,
            // so the -1 above really took precedence over that result. These refusals leave the
            // count at 77.
            EXPECT_EQ(Target.Counted, Read.Read(Target.SesId, Target.DevId, Target.SigId, &Count));
            EXPECT_EQ(77u, Count);
        }
}

TEST(ReadExports, NullCountIsRefusedBeforeAnyLookup)
{
    DataPath Path(MakeConfig({MakeSignal("Plain.Value", 1000)}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Plain.Value"));
    // Signal 0 exists but the device is only initialized, which gives the third target its -4.
    // Unknown signals have to wait until the device measures, since before that they would get -4
    // as well.
    ExpectNullCountRefused({{"unknown session", Path.Ses() + 1000, kDev, 0, -3},
                            {"unknown device", Path.Ses(), kDev + 1, 0, -3},
                            {"device not measuring", Path.Ses(), kDev, 0, -4}});
    ASSERT_TRUE(Path.StartMeasuring());
    ExpectNullCountRefused(
        {{"unknown signal", Path.Ses(), kDev, 9, -3}, {"negative signal", Path.Ses(), kDev, -1, -3}});
}

TEST(ReadExports, HostReadsRaceStopAndStart)
{
    DataPath Path(MakeConfig({MakeSignal("Race.A", 2000), MakeSignal("Race.B", 1000)}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    std::atomic<bool> Done{false};
    // Reads without pause over all rounds and ignores the results, since the answer depends on how
    // far a start or stop has come. Both signals get every kind of call, so refused pairings take
    // part in the race too.
    std::thread Reader([&] {
        double Buffer[256];
        std::uint64_t Ntp[256];
        unsigned Read = 0;
        while (!Done.load())
            for (int SigId = 0; SigId < 2; ++SigId)
            {
                QEL_Stream_ReadSessionDeviceSignalValues(Path.Ses(), kDev, SigId, Buffer, 256, &Read);
                QEL_Stream_ReadSessionDeviceSignalTimestamps(Path.Ses(), kDev, SigId, Buffer, 256, &Read);
                QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(Path.Ses(), kDev, SigId, Ntp, 256, &Read);
                QEL_Stream_ReadSessionDeviceSignalMeasurements(Path.Ses(), kDev, SigId, Buffer, 8, &Read, 1);
                QEL_Stream_GetSessionDeviceSignalMaxMeasurements(Path.Ses(), kDev, SigId);
                QEL_Stream_GetSessionDeviceSignalMeasurementPos(Path.Ses(), kDev, SigId);
                QEL_Stream_UnreadSessionDeviceSignalMeasurements(Path.Ses(), kDev, SigId, 3);
            }
    });
    for (int Round = 0; Round < 3; ++Round)
    {
        ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Race.A"));
        ASSERT_EQ(0, QEL_Stream_InitSessionDeviceGroupSignal(Path.Ses(), kDev, 1, "Race.B", 1000, false));
        ASSERT_TRUE(Path.StartMeasuring());
        ASSERT_EQ(0, QEL_Stream_StopSessionDevice(Path.Ses(), kDev));
        ASSERT_TRUE(Path.Session.WaitForState(kDev, Stream::Initialized));
    }
    Done.store(true);
    Reader.join();
}

struct Rejection
{
    const char* Name;
    // Chooses the path through the test: true needs a measuring signal, false sends the message to
    // a device that is merely initialized.
    bool OnSubscribedSignal;
    const char* Message;
};

class ReadExportsRejection : public testing::TestWithParam<Rejection>
{
};

TEST_P(ReadExportsRejection, PutsTheDeviceIntoErrorAsADataWorkerException)
{
    DataPath Path(MakeConfig({MakeSignal("Meta.Value", 100)}));
    ASSERT_TRUE(Path.Session.ConnectInitialized(kDev));
    std::uint32_t SignalNumber = 99;
    if (GetParam().OnSubscribedSignal)
    {
        ASSERT_EQ(0, QEL_Stream_InitSessionDeviceSignal(Path.Ses(), kDev, 0, "Meta.Value"));
        ASSERT_TRUE(Path.StartMeasuring());
        SignalNumber = Path.Session.Simulator().SignalNumber("Meta.Value");
    }
    Json::Value Message;
    Json::Reader().parse(GetParam().Message, Message);
    Path.Session.Simulator().SendMeta(SignalNumber, Message);
    // The message is handled asynchronously, so the error state is waited for. A message that is
    // refused has to end there as an error code and not escape as an exception.
    ASSERT_TRUE(Path.Session.WaitForState(kDev, Stream::Error));
    EXPECT_EQ(Stream::DataWorkerException, Path.Session.ErrorCode(kDev));
}

// The first five have params that do not fit their method and fail without a subscription. The
// others clash with a running signal: a new start time, a delta of 1000 units where 100 Hz means
// about 42949673, an unknown byte order, and a changed data layout.
const Rejection kRejections[] = {
    {"SubscribeParams", false, R"({"method":"subscribe","params":{"path":"x"}})"},
    {"TimeParams", false, R"({"method":"time","params":[1]})"},
    {"RateParams", false, R"({"method":"signalRate","params":"x"})"},
    {"DataParams", false, R"({"method":"data","params":2})"},
    {"UnitParams", false, R"({"method":"unit","params":[]})"},
    {"Resynchronization", true, R"({"method":"time","params":{"stamp":{"type":"ntp","seconds":5}}})"},
    {"RateMismatch", true, R"({"method":"signalRate","params":{"samples":1,"delta":{"type":"ntp","fraction":1000}}})"},
    {"DataEndian", true, R"({"method":"data","params":{"endian":"middle"}})"},
    {"MissingTime", true, R"({"method":"data","params":{"endian":"big","pattern":"TB","valueType":"u32"}})"},
};

INSTANTIATE_TEST_SUITE_P(Table, ReadExportsRejection, testing::ValuesIn(kRejections),
                         [](const testing::TestParamInfo<Rejection>& Info) { return std::string(Info.param.Name); });
}  // namespace
