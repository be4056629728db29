#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DeviceData.h"
#include "core/Signal.h"
#include "core/SignalData.h"
#include "devsim/Device.h"
#include "support/ParseJson.h"
#include "support/SimulatedDataObject.h"
#include "support/WaitUntil.h"

namespace
{
using qeltest::ParseJson;
using qeltest::WaitUntil;

class DeviceDataGroupsTest : public qeltest::CSimulatedDataObject
{
protected:
    // Connects with the device time at 1000 s.
    void ConnectWithDeviceTime()
    {
        Connect();
        SendStreamMeta(R"({"method":"time","params":{"stamp":{"type":"ntp","seconds":1000}}})");
    }

    // Announces a real64 "V" signal under its number, as a subscribe makes the stream do.
    void Announce(std::uint32_t SignalNumber, const std::string& Path)
    {
        m_Simulator->SendMeta(SignalNumber, ParseJson(R"({"method":"subscribe","params":[")" + Path + R"("]})"));
        m_Simulator->SendMeta(
            SignalNumber,
            ParseJson(R"({"method":"data","params":{"endian":"big","pattern":"V","valueType":"real64"}})"));
    }

    void SendSamples(std::uint32_t SignalNumber, int Count)
    {
        m_Simulator->SendBlock(devsim::MeasurementBlock, SignalNumber, std::string(8 * Count, '\x40'));
    }

    void SetRunning()
    {
        OnWorker([this] { m_Data->SetRunning(true); });
    }

    // A "signalRate" of Samples samples per Delta units of 2^-32 s.
    void SendRate(std::uint32_t SignalNumber, std::uint64_t Delta, std::uint32_t Samples = 1)
    {
        m_Simulator->SendMeta(SignalNumber,
                              ParseJson(R"({"method":"signalRate","params":{"samples":)" + std::to_string(Samples) +
                                        R"(,"delta":{"type":"ntp","seconds":0,"fraction":)" + std::to_string(Delta) +
                                        "}}}"));
    }

    // Group members "S" (number 1, Samples per Delta in the stream) and "A" (number 2, no rate of its
    // own: asynchronous with groups in use), "S" starting 50 s after the device time; returns once the
    // group provides data.
    void ProvideSynchronousAndAsynchronous(std::uint32_t Samples, std::uint64_t Delta)
    {
        ConnectWithDeviceTime();
        Settle();
        OnWorker([this] { m_Data->SetGroupsInUse(true); });
        m_Simulator->SendMeta(2, ParseJson(R"({"method":"subscribe","params":["A"]})"));
        Settle();
        // No tick synchronises until "S" has data.
        OnWorker([this] { m_Data->SetGroupsInUse(false); });
        m_Simulator->SendMeta(1, ParseJson(R"({"method":"subscribe","params":["S"]})"));
        SendRate(1, Delta, Samples);
        m_Simulator->SendMeta(1, ParseJson(R"({"method":"time","params":{"stamp":{"type":"ntp","seconds":1050}}})"));
        for (const std::uint32_t SignalNumber : {1u, 2u})
            m_Simulator->SendMeta(
                SignalNumber,
                ParseJson(R"({"method":"data","params":{"endian":"big","pattern":"V","valueType":"real64"}})"));
        ASSERT_TRUE(WaitUntil([&] { return m_Device.Registered.load() > 0; }));
        SetRunning();
        SendSamples(1, 4);
        SendSamples(1, 4);
        Settle();
        OnWorker([this] { m_Data->SetGroupsInUse(true); });
        // "A" continues from the present of "S": the group gets data as "S" goes on.
        ASSERT_TRUE(WaitUntil([&] {
            SendSamples(1, 4);
            Settle();
            return m_Device.Providing.load() == 1;
        }));
    }

    std::shared_ptr<Stream::CSignalData> LinkOf(const std::string& Path)
    {
        const Stream::CSignal* Signal = m_Device.FindSignalByPath(Path);
        return Signal != nullptr ? Signal->SignalData.Get() : nullptr;
    }

    // Sends blocks under the signal number until the values of Path's signal data grow; false
    // when they do not within a bounded number of blocks.
    bool ValuesGrow(std::uint32_t SignalNumber, const std::string& Path)
    {
        const auto Data = LinkOf(Path);
        if (!Data)
            return false;
        const std::uint32_t Before = Data->GetValuesFillLevel();
        for (int Block = 0; Block < 100; ++Block)
        {
            SendSamples(SignalNumber, 4);
            Settle();
            if (Data->GetValuesFillLevel() > Before)
                return true;
        }
        return false;
    }
};

TEST_F(DeviceDataGroupsTest, SignalsWithoutRateProvideOnceEachHasData)
{
    m_Device.Declare(0, "A", 0.0);
    m_Device.Declare(1, "B", 0.0);
    ConnectWithDeviceTime();
    Announce(1, "A");
    Announce(2, "B");
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Registered.load() > 0; }));
    SendSamples(1, 4);
    Settle();
    SetRunning();
    SendSamples(1, 4);
    Settle();
    EXPECT_EQ(m_Device.Providing.load(), 0);
    SendSamples(2, 4);
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Providing.load() == 1; }));
    SendSamples(1, 4);
    SendSamples(2, 4);
    Settle();
    EXPECT_EQ(m_Device.Providing.load(), 1);
    EXPECT_TRUE(m_Device.GetErrors().empty());
}

struct ProvidingCase
{
    const char* Name;
    // Rate of the second signal; the first has 100 Hz.
    double SecondRate;
};

class DeviceDataGroupsProviding : public DeviceDataGroupsTest, public ::testing::WithParamInterface<ProvidingCase>
{
};

TEST_P(DeviceDataGroupsProviding, ProvidesOnceEveryMemberOfEveryGroupHasDecodedData)
{
    m_Device.Declare(0, "G1", 100.0);
    m_Device.Declare(1, "G2", GetParam().SecondRate);
    ConnectWithDeviceTime();
    Announce(1, "G1");
    Announce(2, "G2");
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Registered.load() > 0; }));
    SetRunning();
    SendSamples(1, 4);
    SendSamples(1, 4);
    Settle();
    EXPECT_EQ(m_Device.Providing.load(), 0);
    // The check runs before a block is decoded: the member's second block completes it.
    SendSamples(2, 4);
    Settle();
    EXPECT_EQ(m_Device.Providing.load(), 0);
    // G2's group: its members and their latest timestamp when the check runs.
    const auto Second = m_Device.FindSignalByPath("G2")->SignalData.Get();
    std::vector<std::shared_ptr<Stream::CSignalData>> Members;
    Stream::NtpTime Latest;
    OnWorker([&] {
        for (const char* Path : {"G1", "G2"})
        {
            auto Member = m_Device.FindSignalByPath(Path)->SignalData.Get();
            if (Member->SampleTick.Fixed != Second->SampleTick.Fixed)
                continue;
            if (Member->LastTimestamp > Latest)
                Latest = Member->LastTimestamp;
            Members.push_back(std::move(Member));
        }
    });
    SendSamples(2, 4);
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Providing.load() == 1; }));
    Settle();
    EXPECT_EQ(m_Device.Providing.load(), 1);
    // The group's first common timestamp is one tick after its members' latest timestamp.
    OnWorker([&] {
        for (const auto& Member : Members)
            EXPECT_EQ(Member->FirstTimestamp, Latest + Member->SampleTick) << Member->GetPath();
    });
    EXPECT_TRUE(m_Device.GetErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceDataGroupsProviding,
                         ::testing::Values(ProvidingCase{"TwoMembersOfOneGroup", 100.0},
                                           ProvidingCase{"TwoGroups", 50.0}),
                         [](const ::testing::TestParamInfo<ProvidingCase>& Info) { return Info.param.Name; });

TEST_F(DeviceDataGroupsTest, BlocksBeforeRunningGiveAGroupNoData)
{
    m_Device.Declare(0, "G1", 100.0);
    ConnectWithDeviceTime();
    Announce(1, "G1");
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Registered.load() > 0; }));
    SendSamples(1, 4);
    SendSamples(1, 4);
    Settle();
    EXPECT_EQ(m_Device.Providing.load(), 0);
    SetRunning();
    SendSamples(1, 4);
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Providing.load() == 1; }));
}
TEST_F(DeviceDataGroupsTest, AsynchronousMemberIsPutOnTheGroupGridByTheTicks)
{
    m_Device.Declare(0, "G1", 100.0);
    ConnectWithDeviceTime();
    Settle();
    OnWorker([this] {
        m_Data->SetGroupsInUse(true);
        m_Data->AdvanceDeviceTime();
    });
    Announce(1, "G1");
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Registered.load() > 0; }));
    SetRunning();
    // No block arrives: the 20 ms ticks generate the member's samples up to the estimated device time.
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Providing.load() == 1; }));
    EXPECT_TRUE(m_Device.GetErrors().empty());
}

TEST_F(DeviceDataGroupsTest, AsynchronousMemberTakesTheSynchronousMembersStart)
{
    m_Device.Declare(0, "S", 100.0);
    m_Device.Declare(1, "A", 100.0);
    ASSERT_NO_FATAL_FAILURE(ProvideSynchronousAndAsynchronous(1, m_Device.FindSignalByPath("S")->GetSampleTick()));
    const auto Synchronous = m_Device.FindSignalByPath("S")->SignalData.Get();
    const auto Asynchronous = m_Device.FindSignalByPath("A")->SignalData.Get();
    OnWorker([&] {
        EXPECT_EQ(Synchronous->StartTime, Stream::NtpTime::FromSeconds(1050));
        EXPECT_EQ(Asynchronous->StartTime, Synchronous->StartTime);
        // Nothing was generated for the 50 s between the device time and that start.
        EXPECT_LE(Asynchronous->Count, Synchronous->Count);
    });
    EXPECT_TRUE(m_Device.GetErrors().empty());
}

// 2400 Hz as 3 samples per 1/800 s, 5368709 units of 2^-32 s: the tick leaves a remainder.
constexpr std::uint64_t kDelta = 5368709;

// Timestamps that are not StartTime + floor(k * delta / 3) for their nearest k.
std::vector<std::uint64_t> OffTheGrid(const std::vector<std::uint64_t>& Stamps, std::uint64_t Start)
{
    std::vector<std::uint64_t> Off;
    for (const std::uint64_t Stamp : Stamps)
    {
        const std::uint64_t K = ((Stamp - Start) * 3 + kDelta / 2) / kDelta;
        if (Stamp != Start + K * kDelta / 3)
            Off.push_back(Stamp);
    }
    return Off;
}

std::vector<std::uint64_t> ReadNtpStamps(Stream::CSignalData& Data)
{
    std::vector<std::uint64_t> Stamps(Data.GetTimestampsFillLevel());
    std::uint32_t Read = 0;
    if (Data.ReadTimestampsNtp(Stamps.data(), static_cast<std::uint32_t>(Stamps.size()), Read) != Stream::Ok)
        Read = 0;
    Stamps.resize(Read);
    return Stamps;
}

// A group whose synchronous member's rate leaves a remainder: its decoded timestamps and the
// asynchronous member's generated ones lie on one grid, the remainder spread over each delta.
TEST_F(DeviceDataGroupsTest, MembersOfARateWithARemainderShareItsSpreadGrid)
{
    m_Device.Declare(0, "S", 2400.0);
    m_Device.Declare(1, "A", 2400.0);
    for (const char* Path : {"S", "A"})
    {
        m_Device.FindSignalByPath(Path)->SampleRateMultiplicator = 3;
        m_Device.FindSignalByPath(Path)->NtpTimestampUsage = true;
    }
    ASSERT_EQ(kDelta / 3, m_Device.FindSignalByPath("S")->GetSampleTick());
    ASSERT_NO_FATAL_FAILURE(ProvideSynchronousAndAsynchronous(3, kDelta));
    const auto Synchronous = m_Device.FindSignalByPath("S")->SignalData.Get();
    const auto Asynchronous = m_Device.FindSignalByPath("A")->SignalData.Get();
    // Past a whole number of deltas and more, so that every phase of the remainder is met.
    for (int Block = 0; Block < 10; ++Block)
        SendSamples(1, 301);
    Settle();
    ASSERT_TRUE(WaitUntil([&] { return Asynchronous->GetTimestampsFillLevel() >= 2000; }));
    const std::uint64_t Start = std::uint64_t{1050} << 32;
    const std::vector<std::uint64_t> Decoded = ReadNtpStamps(*Synchronous);
    const std::vector<std::uint64_t> Generated = ReadNtpStamps(*Asynchronous);
    ASSERT_GE(Decoded.size(), 3000u);
    ASSERT_GE(Generated.size(), 2000u);
    EXPECT_EQ(std::vector<std::uint64_t>{}, OffTheGrid(Decoded, Start));
    EXPECT_EQ(std::vector<std::uint64_t>{}, OffTheGrid(Generated, Start));
    // Aligned: each generated sample within the decoded span is one of the decoded samples.
    std::vector<std::uint64_t> Unmatched;
    for (const std::uint64_t Stamp : Generated)
        if (Stamp >= Decoded.front() && Stamp <= Decoded.back() &&
            !std::binary_search(Decoded.begin(), Decoded.end(), Stamp))
            Unmatched.push_back(Stamp);
    EXPECT_EQ(std::vector<std::uint64_t>{}, Unmatched);
    EXPECT_TRUE(m_Device.GetErrors().empty());
}

TEST(LeadEstimateTest, StaysJustUnderATenthOfASecondBehind)
{
    const std::pair<Stream::NtpTime, Stream::NtpTime> Cases[] = {
        {{429496700, 0}, {429496700, 0}}, {{429496700, 1}, {0, 1}},
        {{429496701, 0}, {1, 0}},         {{1000ull << 32, 7}, {(1000ull << 32) - 429496700, 7}},
        {{429496699, 0}, {0, 0}},         {{0, 5}, {0, 0}}};
    for (const auto& Case : Cases)
        EXPECT_EQ(Stream::CDeviceData::LeadEstimate(Case.first), Case.second) << Case.first.Fixed;
}
// A healthy member "G1" of 100 Hz, registered and measuring, with the group's internal
// timestamps signal; then the stream sends something under another signal number or again
// under G1's. Nothing of it may cost G1 its link, its group or its time channel.
class DeviceDataRegistrationTest : public DeviceDataGroupsTest
{
protected:
    void SetUp() override
    {
        m_Device.Declare(0, "G1", 100.0);
        m_Key = m_Device.FindSignalByPath("G1")->GetSampleTick();
        ConnectWithDeviceTime();
        Announce(1, "G1");
        ASSERT_TRUE(WaitUntil([&] { return m_Device.Registered.load() > 0; }));
        m_Healthy = LinkOf("G1");
        ASSERT_TRUE(m_Healthy);
        SetRunning();
        ASSERT_TRUE(ValuesGrow(1, "G1"));
    }

    void ExpectHealthy()
    {
        EXPECT_EQ(LinkOf("G1"), m_Healthy) << "the host signal keeps its link";
        const Stream::CSignal* TimeChannel = m_Device.FindTimestampSignal(m_Key);
        EXPECT_NE(TimeChannel, nullptr) << "the internal timestamps signal stays";
        if (TimeChannel != nullptr)
        {
            EXPECT_EQ(TimeChannel->SignalData.Get(), m_Healthy);
        }
        EXPECT_TRUE(ValuesGrow(1, "G1")) << "the group keeps its reference";
        EXPECT_TRUE(m_Device.GetErrors().empty());
    }

    std::uint64_t m_Key = 0;
    std::shared_ptr<Stream::CSignalData> m_Healthy;
};

struct Stranger
{
    const char* Name;
    // The path announced under signal number 2; with a rate of G1's group when it is not G1's.
    const char* Path;
};

class DeviceDataUnsubscribeStranger : public DeviceDataRegistrationTest, public ::testing::WithParamInterface<Stranger>
{
};

TEST_P(DeviceDataUnsubscribeStranger, LeavesTheHealthySignalAlone)
{
    const std::string Path = GetParam().Path;
    m_Simulator->SendMeta(2, ParseJson(R"({"method":"subscribe","params":[")" + Path + R"("]})"));
    if (Path != "G1")
        SendRate(2, m_Key);
    m_Simulator->SendMeta(
        2, ParseJson(R"({"method":"data","params":{"endian":"big","pattern":"V","valueType":"real64"}})"));
    m_Simulator->SendMeta(2, ParseJson(R"({"method":"unsubscribe"})"));
    Settle();
    ExpectHealthy();
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceDataUnsubscribeStranger,
                         ::testing::Values(Stranger{"PathWithoutHostSignal", "Unknown"},
                                           Stranger{"SecondNumberOfARegisteredPath", "G1"}),
                         [](const ::testing::TestParamInfo<Stranger>& Info) { return Info.param.Name; });

TEST_F(DeviceDataRegistrationTest, RepeatedSubscribeKeepsTheEntry)
{
    for (const char* Path : {"G1", "Other"})
    {
        SCOPED_TRACE(Path);
        m_Simulator->SendMeta(1, ParseJson(std::string(R"({"method":"subscribe","params":[")") + Path + R"("]})"));
        Settle();
        ExpectHealthy();
    }
}

// A group rate that is not a whole number of hertz: the measured rate of its members is 2 Hz.
TEST_F(DeviceDataGroupsTest, InternalTimestampsSignalTakesTheMembersGroupRate)
{
    m_Device.Declare(0, "A", 2.5);
    m_Device.Declare(1, "B", 2.5);
    const std::uint64_t Key = m_Device.FindSignalByPath("A")->GetSampleTick();
    ConnectWithDeviceTime();
    Announce(1, "A");
    Announce(2, "B");
    Settle();
    ASSERT_NE(LinkOf("B"), nullptr);
    const Stream::CSignal* Internal = m_Device.FindTimestampSignal(Key);
    ASSERT_NE(Internal, nullptr) << "both members find one time channel by the group's key";
    EXPECT_EQ(Internal->Id, -1);
    EXPECT_EQ(Internal->SampleRateFreq, 2.5);
    EXPECT_EQ(Internal->SampleRateMultiplicator, 5u);
    EXPECT_EQ(Internal->SignalData.Get(), LinkOf("A"));
    // The first member's unsubscribe removes it; nothing is left linked to a deleted object.
    m_Simulator->SendMeta(1, ParseJson(R"({"method":"unsubscribe"})"));
    m_Simulator->SendMeta(2, ParseJson(R"({"method":"unsubscribe"})"));
    Settle();
    EXPECT_EQ(m_Device.FindTimestampSignal(Key), nullptr);
    EXPECT_EQ(LinkOf("A"), nullptr);
    EXPECT_EQ(LinkOf("B"), nullptr);
    EXPECT_TRUE(m_Device.GetErrors().empty());
}

TEST_F(DeviceDataGroupsTest, LateSignalRateMovesTheGroupsTimestampsToTheMemberWithAStreamRate)
{
    m_Device.Declare(0, "A", 100.0);
    m_Device.Declare(1, "S", 100.0);
    const std::uint64_t Key = m_Device.FindSignalByPath("S")->GetSampleTick();
    ConnectWithDeviceTime();
    Settle();
    OnWorker([this] { m_Data->SetGroupsInUse(true); });
    Announce(1, "A");
    Announce(2, "S");
    Settle();
    const Stream::CSignal* Internal = m_Device.FindTimestampSignal(Key);
    ASSERT_NE(Internal, nullptr);
    const auto Asynchronous = LinkOf("A");
    const auto Synchronous = LinkOf("S");
    ASSERT_TRUE(Asynchronous && Synchronous);
    ASSERT_EQ(Internal->SignalData.Get(), Asynchronous) << "the first member to register gives the timestamps";
    SendRate(2, Key);
    Settle();
    EXPECT_EQ(Internal->SignalData.Get(), Synchronous);
    EXPECT_TRUE(m_Device.GetErrors().empty());
}
}  // namespace
