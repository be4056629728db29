#include <gtest/gtest.h>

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
    const std::uint64_t Key = m_Device.FindSignalByPath("S")->GetSampleTick();
    ConnectWithDeviceTime();
    Settle();
    // "A" has no rate of its own in the stream: with groups in use it is asynchronous.
    OnWorker([this] { m_Data->SetGroupsInUse(true); });
    m_Simulator->SendMeta(2, ParseJson(R"({"method":"subscribe","params":["A"]})"));
    Settle();
    // No tick synchronises until "S" has data, which starts 50 s after the device time.
    OnWorker([this] { m_Data->SetGroupsInUse(false); });
    m_Simulator->SendMeta(1, ParseJson(R"({"method":"subscribe","params":["S"]})"));
    m_Simulator->SendMeta(1, ParseJson(R"({"method":"signalRate","params":{"samples":1,"delta":)"
                                       R"({"type":"ntp","seconds":0,"fraction":)" +
                                       std::to_string(Key) + "}}}"));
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

TEST(LeadEstimateTest, StaysJustUnderATenthOfASecondBehind)
{
    const std::pair<Stream::NtpTime, Stream::NtpTime> Cases[] = {
        {{429496700, 0}, {429496700, 0}}, {{429496700, 1}, {0, 1}},
        {{429496701, 0}, {1, 0}},         {{1000ull << 32, 7}, {(1000ull << 32) - 429496700, 7}},
        {{429496699, 0}, {0, 0}},         {{0, 5}, {0, 0}}};
    for (const auto& Case : Cases)
        EXPECT_EQ(Stream::CDeviceData::LeadEstimate(Case.first), Case.second) << Case.first.Fixed;
}
}  // namespace
