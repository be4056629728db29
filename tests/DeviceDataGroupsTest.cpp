#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/DeviceData.h"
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

TEST_F(DeviceDataGroupsTest, GroupProvidesOnceEveryMemberHasDecodedData)
{
    m_Device.Declare(0, "G1", 100.0);
    m_Device.Declare(1, "G2", 100.0);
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
    SendSamples(2, 4);
    ASSERT_TRUE(WaitUntil([&] { return m_Device.Providing.load() == 1; }));
    EXPECT_TRUE(m_Device.GetErrors().empty());
}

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
