// Rate keys, the device's signal table and its state and error texts.

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/Error.h"
#include "core/Device.h"
#include "core/Signal.h"
#include "core/SignalData.h"
#include "support/CaseName.h"
#include "support/IoThread.h"
#include "transport/CommunicationServices.h"

namespace
{
using Stream::CDevice;
using Stream::CSignal;

// One row of the rate key tables: three inputs and the key expected from them. With QelTime false,
// the key is the sample interval in units of 2^-32 s, cut to a whole number. 1000 Hz gives
// 4294967296 / 1000 = 4294967.296, so 4294967; 0.5 Hz gives two seconds, 8589934592.
struct RateKeyCase
{
    double Freq;
    std::uint64_t Multiplicator;
    bool QelTime;
    // Needs 64 bits: every rate below 1 Hz has an interval of more than 2^32 ticks. 0 is the key
    // of a signal without a usable rate.
    std::uint64_t Key;
};

class RateKeyTest : public ::testing::TestWithParam<RateKeyCase>
{
};

TEST_P(RateKeyTest, MatchesTheSampleInterval)
{
    const RateKeyCase& Case = GetParam();
    EXPECT_EQ(CSignal::RateKey(Case.Freq, Case.Multiplicator, Case.QelTime), Case.Key);
}

// "1000Hz_Multiplier5_QelTime", "Minus1000Hz_Multiplier5", "1e_12Hz_Multiplier5", ...
std::string RateKeyName(const ::testing::TestParamInfo<RateKeyCase>& Info)
{
    const RateKeyCase& Case = Info.param;
    std::ostringstream Rate;
    // The sign is written as a word because fabs drops it. The stream prints 1e-12 as "1e-12",
    // whereas std::to_string would print six decimals and lose the value.
    Rate << (Case.Freq < 0 ? "Minus" : "") << std::fabs(Case.Freq);
    // GoogleTest accepts only letters, digits and underscores in a parameter name, and the names
    // within one instantiation must differ. That is why the multiplier and the time flag are part
    // of the name.
    return qeltest::CaseName(Rate.str() + "Hz_Multiplier" + std::to_string(Case.Multiplicator) +
                             (Case.QelTime ? "_QelTime" : ""));
}

// The keys are compared exactly, because signals are grouped by equal keys and a difference of one
// tick would separate them. With QelTime true a key comes out about 0.026 percent smaller: 4293849
// instead of 4294967 at 1000 Hz. At 0.1 Hz the multipliers 5 and 1 give exactly ten seconds, while
// 3 and 7 end one tick lower.
INSTANTIATE_TEST_SUITE_P(
    Table, RateKeyTest,
    ::testing::Values(RateKeyCase{1000, 5, false, 4294967}, RateKeyCase{1000, 5, true, 4293849},
                      RateKeyCase{1200, 5, false, 3579139}, RateKeyCase{1200, 5, true, 3578208},
                      RateKeyCase{19200, 5, false, 223696}, RateKeyCase{19200, 5, true, 223638},
                      RateKeyCase{0.5, 5, false, 8589934592ULL}, RateKeyCase{0.5, 5, true, 8587699200ULL},
                      RateKeyCase{1000, 1, false, 4294967}, RateKeyCase{1000, 1, true, 4293849},
                      RateKeyCase{19200, 1, true, 223638}, RateKeyCase{0.5, 1, false, 8589934592ULL},
                      // The multiplier changes the rounding of the denominator.
                      RateKeyCase{0.1, 5, false, 42949672960ULL}, RateKeyCase{0.1, 1, false, 42949672960ULL},
                      RateKeyCase{0.1, 3, false, 42949672959ULL}, RateKeyCase{0.1, 7, false, 42949672959ULL}),
    RateKeyName);

// Inputs that have no interval to express must give 0, not a wrapped or undefined integer
// conversion. 1e-12 Hz is positive and finite, but its interval would be about 4.3e21 ticks,
// beyond the 1.8e19 that 64 bits hold; the smallest denormal is further out still. A multiplier of
// 0 gives 0 even for a valid 1000 Hz.
INSTANTIATE_TEST_SUITE_P(NoRate, RateKeyTest,
                         ::testing::Values(RateKeyCase{0.0, 5, false, 0}, RateKeyCase{-1000, 5, false, 0},
                                           RateKeyCase{std::numeric_limits<double>::quiet_NaN(), 5, true, 0},
                                           RateKeyCase{1000, 0, false, 0}, RateKeyCase{1000, 0, true, 0},
                                           RateKeyCase{1e-12, 5, false, 0}, RateKeyCase{1e-12, 5, true, 0},
                                           RateKeyCase{std::numeric_limits<double>::infinity(), 5, false, 0},
                                           RateKeyCase{std::numeric_limits<double>::denorm_min(), 5, false, 0}),
                         RateKeyName);

TEST(SignalTest, NewSignalHasNoRateNoDataAndNoError)
{
    CSignal Signal;
    EXPECT_EQ(Signal.GetPath(), "");
    EXPECT_EQ(Signal.GetSampleTick(), 0u);
    EXPECT_FALSE(Signal.SignalData.IsSet());
    EXPECT_EQ(Signal.GetErrorText(), Stream::GetErrorText(Stream::Ok));
    // Given a rate, it ticks in 2^-32 s with the multiplier 5.
    Signal.SampleRateFreq = 0.1;
    // Ten seconds of 2^32 ticks each. The value would be one lower with a multiplier of 3 or 7, so
    // this also checks the default multiplier's rounding.
    EXPECT_EQ(Signal.GetSampleTick(), 42949672960ULL);
}

// A device that is never connected, on an I/O service run by its own thread.
class UnconnectedDeviceTest : public ::testing::Test
{
protected:
    // The device is built on the worker's I/O service, so the worker must exist first and outlive
    // it. The order of the two members below ensures both.
    UnconnectedDeviceTest()
        : m_Device(std::make_unique<CDevice>(7, true, false, "127.0.0.1", Stream::CCommunicationServices(), nullptr,
                                             m_Worker.Io()))
    {
    }

    // Puts a signal into the device and returns a plain pointer for later checks and changes. The
    // device owns the signal from then on, so the pointer is good only until the signal is
    // removed. Id must not be in the table yet. The defaults describe a signal without a group
    // rate.
    CSignal* Add(int Id, const std::string& Path, std::int32_t Kind = Stream::ValuesAndTimestamps, double Freq = 0.0)
    {
        auto Signal = std::make_unique<CSignal>();
        Signal->Id = Id;
        Signal->Reference = Path;
        Signal->RingBuffersType = Kind;
        Signal->SampleRateFreq = Freq;
        CSignal* Added = Signal.get();
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
        // compile in a function that returns a pointer.
        EXPECT_EQ(m_Device->AddSignal(Signal.release()), Stream::Ok);
        return Added;
    }

    // Declared before m_Device on purpose: members are built in this order and destroyed in
    // reverse, so the I/O service is there for the device's whole life.
    qeltest::CIoThread m_Worker;
    std::unique_ptr<CDevice> m_Device;
};

TEST_F(UnconnectedDeviceTest, NewDeviceIsIdleWithoutLimits)
{
    EXPECT_EQ(m_Device->GetState(), Stream::Idle);
    EXPECT_EQ(m_Device->GetErrorCode(), Stream::Ok);
    EXPECT_EQ(m_Device->GetDataObject(), nullptr);
    EXPECT_FALSE(m_Device->HasSignals());
    EXPECT_EQ(m_Device->GetSampleRateMultiplicator(), 5u);
    EXPECT_EQ(m_Device->GetConnectTimeout(), CDevice::Timeout::max());
    EXPECT_EQ(m_Device->GetStartTimeout(), CDevice::Timeout::max());
    // A limit of 0 ms stands for no limit, not for one that expires at once. The largest 32-bit
    // value is still an ordinary limit and must be multiplied by 1000 in 64 bits: 4294967295 ms
    // become 4294967295000.
    EXPECT_EQ(CDevice::TimeoutFromMilliseconds(0), CDevice::Timeout::max());
    EXPECT_EQ(CDevice::TimeoutFromMilliseconds(4294967295u).count(), 4294967295000LL);
}

TEST_F(UnconnectedDeviceTest, AddKeepsTheFirstSignalOfAnId)
{
    CSignal* First = Add(1, "a");
    auto Second = std::make_unique<CSignal>();
    Second->Id = 1;
    Second->Reference = "b";
    // Passes get() and not release(): a refused signal stays with the caller, and Second frees it
    // at the end of the test.
    EXPECT_EQ(m_Device->AddSignal(Second.get()), Stream::SignalAlreadyExisting);
    EXPECT_EQ(m_Device->GetSignal(1).get(), First);
    EXPECT_EQ(m_Device->GetSignal(1)->GetPath(), "a");
}

TEST_F(UnconnectedDeviceTest, RemoveDeletesOnlyPresentSignals)
{
    CSignal* Present = Add(2, "a");
    // Present must not be used after this call, since the device gives up the signal it owned.
    EXPECT_EQ(m_Device->RemoveSignal(Present), Stream::Ok);
    EXPECT_FALSE(m_Device->HasSignal(2));
    CSignal Absent;
    Absent.Id = 3;
    // Absent lives on the stack, so a removal that deleted its argument before looking it up would
    // corrupt memory here.
    EXPECT_EQ(m_Device->RemoveSignal(&Absent), Stream::SignalNotFound);
}

// A negative Id marks an internal signal. HasSignal reports it, but GetSignal gives null for it.
// The empty path finds nothing even though signal 0, which is not internal, has exactly that path.
TEST_F(UnconnectedDeviceTest, HostLookupsSkipInternalSignalsAndEmptyPaths)
{
    Add(-1, "", Stream::Timestamps, 1000.0);
    Add(0, "", Stream::Timestamps, 100.0);
    EXPECT_TRUE(m_Device->HasSignal(-1));
    EXPECT_EQ(m_Device->GetSignal(-1), nullptr);
    EXPECT_EQ(m_Device->FindSignalByPath(""), nullptr);
}

TEST_F(UnconnectedDeviceTest, PathLookupIsExactAndTakesTheLowestId)
{
    Add(5, "Connector1.Voltage");
    // Added after signal 5 but with the lower Id, so the result shows that the Id decides and not
    // the order of adding.
    CSignal* Lower = Add(3, "Connector1.Voltage");
    EXPECT_EQ(m_Device->FindSignalByPath("Connector1.Voltage"), Lower);
    EXPECT_EQ(m_Device->FindSignalByPath("connector1.voltage"), nullptr);
    EXPECT_EQ(m_Device->FindSignalByPath("Connector1.Voltage "), nullptr);
}

// Signal 1 shares the rate but carries values, so the kind must rule it out although its Id is the
// lowest. Of the time channels 4 and 6, the lower Id wins. The lookup by frequency must agree with
// the one by key: 1000 Hz is key 4294967, and no rate is key 0, which matches channel 8 alone.
TEST_F(UnconnectedDeviceTest, TimestampSignalIsFoundByKindAndRateKey)
{
    Add(1, "member", Stream::Values, 1000.0);
    CSignal* Lower = Add(4, "", Stream::Timestamps, 1000.0);
    Add(6, "", Stream::Timestamps, 1000.0);
    CSignal* NoRate = Add(8, "", Stream::Timestamps, 0.0);
    EXPECT_EQ(m_Device->FindTimestampSignal(4294967), Lower);
    EXPECT_EQ(m_Device->FindGroupTimestampSignal(1000.0).get(), Lower);
    EXPECT_EQ(m_Device->FindTimestampSignal(0), NoRate);
    EXPECT_EQ(m_Device->FindGroupTimestampSignal(0.0).get(), NoRate);
    EXPECT_EQ(m_Device->FindGroupTimestampSignal(500.0), nullptr);
}

TEST_F(UnconnectedDeviceTest, RegistrationChecksFollowTheSubscribeFlags)
{
    // With no signals both checks hold at once, so a caller waiting on either is not held up by an
    // empty table.
    EXPECT_TRUE(m_Device->AllSignalDataRegistered());
    EXPECT_TRUE(m_Device->AllSignalDataDeregistered());
    CSignal* Chosen = Add(1, "a");
    EXPECT_TRUE(m_Device->AllSignalDataRegistered()) << "a new signal is not to be subscribed";
    // Signal 1 is now wanted but has no signal data, so registration is incomplete. Clearing
    // ToSubscribe alone completes it again, while Subscribed stays true: the first flag decides
    // who is waited for.
    m_Device->ForEachSignal([](CSignal& Signal) {
        Signal.ToSubscribe = true;
        Signal.Subscribed = true;
    });
    EXPECT_FALSE(m_Device->AllSignalDataRegistered());
    m_Device->ForEachSignal([](CSignal& Signal) { Signal.ToSubscribe = false; });
    EXPECT_TRUE(m_Device->AllSignalDataRegistered());
    // A group's time channel waits for its data only while the start subscribes a member.
    Add(2, "", Stream::Timestamps, 10.0);
    CSignal* Member = Add(3, "m", Stream::Values, 10.0);
    EXPECT_TRUE(m_Device->AllSignalDataRegistered()) << "every member refused";
    Member->ToSubscribe = true;
    Member->Subscribed = true;
    // With its own data object set, the member no longer explains a missing registration; time
    // channel 2 at the same 10 Hz still has none.
    Member->SignalData.Set(std::make_shared<Stream::CSignalData>("m", nullptr));
    EXPECT_FALSE(m_Device->AllSignalDataRegistered());
    EXPECT_EQ(Chosen->GetPath(), "a");
}

TEST_F(UnconnectedDeviceTest, GroupRatesCountOnlyTheHostsSignals)
{
    EXPECT_TRUE(m_Device->HasNoGroupRates());
    Add(-1, "", Stream::Timestamps, 1000.0);
    Add(0, "plain");
    EXPECT_TRUE(m_Device->HasNoGroupRates());
    Add(1, "member", Stream::Values, 100.0)->SampleRateMultiplicator = 0;
    EXPECT_TRUE(m_Device->HasNoGroupRates()) << "multiplier 0 gives no group rate";
    // NaN counts as a group rate once the signal is to be subscribed, although CSignal::RateKey
    // turns NaN into 0. A check based on the key alone would miss it.
    CSignal* Other = Add(2, "other", Stream::Values, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(m_Device->HasNoGroupRates()) << "a signal the start did not subscribe";
    Other->ToSubscribe = true;
    EXPECT_FALSE(m_Device->HasNoGroupRates());
    Other->ToSubscribe = false;
    // A time channel counts while a subscribed member of its rate serves it.
    Add(3, "", Stream::Timestamps, 50.0);
    EXPECT_TRUE(m_Device->HasNoGroupRates());
    // The flag on this 50 Hz member is what makes the rate count; time channel 3 alone left the
    // result true.
    Add(4, "served", Stream::Values, 50.0)->ToSubscribe = true;
    EXPECT_FALSE(m_Device->HasNoGroupRates());
}

// A rate of 0 selects the signals without a group rate rather than all signals, so the 30 reaches
// Plain and leaves Member at 0.
TEST_F(UnconnectedDeviceTest, GroupBufferDurationGoesToSignalsOfThatRate)
{
    CSignal* Plain = Add(0, "plain");
    CSignal* Member = Add(1, "member", Stream::Values, 100.0);
    m_Device->SetGroupBufferMinDuration(0.0, 30);
    EXPECT_EQ(Plain->RingBuffersMinDuration, 30u);
    EXPECT_EQ(Member->RingBuffersMinDuration, 0u);
    m_Device->SetGroupBufferMinDuration(100.0, 7);
    EXPECT_EQ(Member->RingBuffersMinDuration, 7u);
}

TEST_F(UnconnectedDeviceTest, GroupMembersWithoutSignalDataCountZeroAndReportIt)
{
    // Subscribed makes the signal count as a member, yet it has no data object. The counts then
    // read 0, and the calls that would change the data return an error code instead of touching a
    // missing object.
    Add(1, "member", Stream::Values, 100.0)->Subscribed = true;
    Add(-1, "", Stream::Timestamps, 100.0);
    EXPECT_EQ(m_Device->GetGroupMinMeasurements(100.0), 0u);
    EXPECT_EQ(m_Device->GetGroupMaxMeasurements(100.0), 0u);
    EXPECT_EQ(m_Device->UnreadGroupMeasurements(100.0, 3), Stream::SignalDataObjectNotAvailable);
    EXPECT_EQ(m_Device->ResetGroupMeasurements(100.0), Stream::SignalDataObjectNotAvailable);
    EXPECT_EQ(m_Device->RefuseGroupInternalTimestamps(100.0, 3), Stream::SignalDataObjectNotAvailable);
    // The time channel has no signal data: nothing to align on, no record.
    EXPECT_FALSE(m_Device->DiscardFirstMeasurements(100.0, 1.0));
    EXPECT_FALSE(m_Device->DiscardFirstMeasurementsNtp(100.0, 1));
    EXPECT_FALSE(m_Device->IsGroupSynchronized(100.0));
    // 0 is the answer when no common timestamp has been found.
    EXPECT_EQ(m_Device->GetFirstCommonTimestampNtp(), 0u);
    EXPECT_EQ(m_Device->GetFirstCommonTimestamp(), 0.0);
}

// Contrast with the test before: here no signal has the rate, so there is nothing to fail on and
// the calls return Ok. The 100 Hz member lacks its data too, but it must not affect the 50 Hz
// group.
TEST_F(UnconnectedDeviceTest, RateWithoutSignalsIsAnEmptyGroup)
{
    Add(1, "member", Stream::Values, 100.0)->Subscribed = true;
    EXPECT_EQ(m_Device->GetGroupMinMeasurements(50.0), 0u);
    EXPECT_EQ(m_Device->GetGroupMaxMeasurements(50.0), 0u);
    EXPECT_EQ(m_Device->UnreadGroupMeasurements(50.0, 3), Stream::Ok);
    EXPECT_EQ(m_Device->ResetGroupMeasurements(50.0), Stream::Ok);
    EXPECT_EQ(m_Device->RefuseGroupInternalTimestamps(50.0, 3), Stream::Ok);
    EXPECT_EQ(m_Device->GetGroupMinMeasurements(std::numeric_limits<double>::quiet_NaN()), 0u);
}

// The event can arrive after the device has left the measuring states, and it must not move an
// idle device forward.
TEST_F(UnconnectedDeviceTest, LateSynchronizedStepLeavesOtherStatesAlone)
{
    m_Device->OnGroupsSynchronized();
    EXPECT_EQ(m_Device->GetState(), Stream::Idle);
}

TEST_F(UnconnectedDeviceTest, ErrorInfoNamesTheFailingSignals)
{
    EXPECT_EQ(m_Device->GetErrorInfo(), "");
    EXPECT_EQ(m_Device->GetError(), Stream::Ok);
    Add(1, "ok");
    Add(3, "a")->ErrorCode = Stream::SignalDataNotAvailable;
    Add(7, "b")->ErrorCode = Stream::SignalDataBufferOverrun;
    EXPECT_EQ(m_Device->GetError(), Stream::SignalDataNotAvailable);
    // The text comes from signal 3, the first failing one, while the list names each failing
    // signal, even signal 7 with its different code. Signal 1 has no error and is left out.
    EXPECT_EQ(m_Device->GetErrorInfo(), Stream::GetErrorText(Stream::SignalDataNotAvailable) + " - Channel: 3, 7");
}

TEST_F(UnconnectedDeviceTest, ConnectionThatComesUpInErrorStoresWrongState)
{
    m_Device->ReportError(Stream::DataClientError);
    EXPECT_EQ(m_Device->GetState(), Stream::Error);
    EXPECT_EQ(m_Device->GetErrorCode(), Stream::DataClientError);
    // Unlike the events in the next test, this one replaces the stored code: DataClientError gives
    // way to WrongState, while the state remains Error.
    m_Device->OnCommandConnect();
    EXPECT_EQ(m_Device->GetState(), Stream::Error);
    EXPECT_EQ(m_Device->GetErrorCode(), Stream::WrongState);
    EXPECT_EQ(m_Device->GetErrorInfo(), Stream::GetErrorText(Stream::WrongState));
}

// Once in Error, late stream, group and close events change neither the state nor the code, so the
// first cause remains readable.
TEST_F(UnconnectedDeviceTest, ErrorIgnoresTheStreamAndGroupEvents)
{
    m_Device->ReportError(Stream::StreamAliveExpired);
    m_Device->OnStreamInit();
    m_Device->OnGroupsProvidingData();
    m_Device->OnGroupsSynchronized();
    m_Device->OnCommandClosed();
    EXPECT_EQ(m_Device->GetState(), Stream::Error);
    EXPECT_EQ(m_Device->GetErrorCode(), Stream::StreamAliveExpired);
}

// The tear-down clears the error and also empties the signal table, so signals must be added again
// afterwards and pointers to the old ones are no longer valid.
TEST_F(UnconnectedDeviceTest, PrepareReconnectLeavesErrorForIdle)
{
    Add(1, "a");
    m_Device->ReportError(Stream::DataClientError);
    EXPECT_EQ(m_Device->PrepareReconnect(), Stream::Ok);
    EXPECT_EQ(m_Device->GetState(), Stream::Idle);
    EXPECT_EQ(m_Device->GetErrorCode(), Stream::Ok);
    EXPECT_FALSE(m_Device->HasSignals());
    EXPECT_EQ(m_Device->GetDataObject(), nullptr);
}

TEST(DeviceStateTextTest, EveryStateHasItsText)
{
    // The states are written as numbers, which ties each value to its text. The gaps at 2 and 7
    // and the values just outside the range, 10 and -1, must give the fallback text.
    const std::pair<std::int32_t, const char*> Cases[] = {
        {0, "Idle state"},
        {1, "Initialized for measurement - no signal registered"},
        {2, "Unknown state"},
        {3, "Measurement is running - all signals registered"},
        {4, "Measurement is running - all signals providing data without common timestamps"},
        {5, "Measurement is running - all signals providing data with common timestamps"},
        {6, "Error state"},
        {7, "Unknown state"},
        {8, "Prepared for start measurement - subscribe command is pending"},
        {9, "Prepared for stop measurement - unsubscribe command is pending"},
        {10, "Unknown state"},
        {-1, "Unknown state"}};
    for (const auto& Case : Cases)
        EXPECT_EQ(CDevice::GetStateText(Case.first), Case.second) << Case.first;
}
}  // namespace
