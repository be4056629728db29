#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/post.hpp>

#include "core/DeviceData.h"
#include "core/DeviceDataInterface.h"
#include "core/Signal.h"
#include "devsim/Device.h"
#include "support/DataServices.h"
#include "support/IoThread.h"
#include "support/ParseJson.h"
#include "support/WaitUntil.h"
#include "transport/AsyncIo.h"
#include "transport/CommunicationServices.h"

namespace
{
using namespace std::chrono_literals;

using qeltest::ParseJson;
using qeltest::WaitUntil;

// A device with a real signal table that records the data side's state events.
class SignalTableDevice : public Stream::CDeviceDataInterface
{
public:
    void Declare(int Id, const std::string& Path, double Rate)
    {
        auto Signal = std::make_unique<Stream::CSignal>();
        Signal->Id = Id;
        Signal->Reference = Path;
        Signal->SampleRateFreq = Rate;
        Signal->ToSubscribe = true;
        Signal->Subscribed = true;
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Signals.emplace(Id, std::move(Signal));
    }

    int GetId() override { return 3; }
    Stream::EError AddSignal(Stream::CSignal* Signal) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        if (m_Signals.count(Signal->Id) != 0)
            return Stream::SignalAlreadyExisting;
        m_Signals.emplace(Signal->Id, std::unique_ptr<Stream::CSignal>(Signal));
        return Stream::Ok;
    }
    Stream::EError RemoveSignal(Stream::CSignal* Signal) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Signals.erase(Signal->Id) != 0 ? Stream::Ok : Stream::SignalNotFound;
    }
    Stream::CSignal* FindSignalByPath(const std::string& Path) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        for (const auto& Entry : m_Signals)
        {
            if (!Path.empty() && Entry.second->Reference == Path)
                return Entry.second.get();
        }
        return nullptr;
    }
    Stream::CSignal* FindTimestampSignal(std::uint64_t RateKey) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        for (const auto& Entry : m_Signals)
        {
            if (Entry.second->RingBuffersType == Stream::Timestamps && Entry.second->GetSampleTick() == RateKey)
                return Entry.second.get();
        }
        return nullptr;
    }
    bool AllSignalDataRegistered() override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        for (const auto& Entry : m_Signals)
        {
            if (Entry.second->Id >= 0 && !Entry.second->SignalData.IsSet())
                return false;
        }
        return true;
    }
    bool AllSignalDataDeregistered() override { return true; }
    void OnGroupsSynchronized() override {}
    void OnGroupsProvidingData() override { ++Providing; }
    void OnSignalDataRegistered() override { ++Registered; }
    void OnSignalDataDeregistered() override {}
    void OnStreamInit() override {}
    void ReportError(Stream::EError Code) override { LastError = Code; }
    Stream::CDeviceInterface* GetSession() override { return nullptr; }

    std::atomic<int> Providing{0};
    std::atomic<int> Registered{0};
    std::atomic<int> LastError{Stream::Ok};

private:
    std::mutex m_Mutex;
    std::map<int, std::unique_ptr<Stream::CSignal>> m_Signals;
};

class DeviceDataGroupsTest : public ::testing::Test
{
protected:
    DeviceDataGroupsTest()
    {
        devsim::DeviceConfig Config;
        Config.SendStreamMeta = false;
        Config.TimeInterval = 0ms;
        Config.FillInterval = 0ms;
        Config.AliveInterval = 0.0;
        m_Simulator = std::make_unique<devsim::Device>(Config);
    }

    ~DeviceDataGroupsTest() override
    {
        m_Data.reset();
        m_Simulator.reset();
    }

    void Connect()
    {
        m_Data = std::make_unique<Stream::CDeviceData>("127.0.0.1", qeltest::DataServices(m_Simulator->DataPort()),
                                                       &m_Device, m_Worker.Io(), Stream::NtpTime());
        m_Data->Start();
        ASSERT_TRUE(m_Simulator->WaitForDataConnections(1));
        m_Simulator->SendMeta(0, ParseJson(R"({"method":"time","params":{"stamp":{"type":"ntp","seconds":1000}}})"));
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

    // Everything sent before has been handled once the marker has been.
    void Settle()
    {
        ++m_Marker;
        m_Simulator->SendMeta(0, ParseJson(R"({"method":"fill","params":[)" + std::to_string(m_Marker) + "]}"));
        ASSERT_TRUE(WaitUntil([&] { return m_Data->GetCurrFillLevel() == m_Marker; }));
    }

    // Runs Step on the worker thread, as the device's state operations do.
    template <typename Operation>
    void OnWorker(Operation Step)
    {
        std::promise<void> Done;
        boost::asio::post(m_Worker.Io()->GetIoService(), [&] {
            Step();
            Done.set_value();
        });
        Done.get_future().wait();
    }

    void SetRunning()
    {
        OnWorker([this] { m_Data->SetRunning(true); });
    }

    SignalTableDevice m_Device;
    qeltest::CIoThread m_Worker;
    std::unique_ptr<devsim::Device> m_Simulator;
    std::unique_ptr<Stream::CDeviceData> m_Data;
    std::uint32_t m_Marker = 0;
};

TEST_F(DeviceDataGroupsTest, SignalsWithoutRateProvideOnceEachHasData)
{
    m_Device.Declare(0, "A", 0.0);
    m_Device.Declare(1, "B", 0.0);
    Connect();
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
    EXPECT_EQ(m_Device.LastError.load(), Stream::Ok);
}

TEST_F(DeviceDataGroupsTest, GroupProvidesOnceEveryMemberHasDecodedData)
{
    m_Device.Declare(0, "G1", 100.0);
    m_Device.Declare(1, "G2", 100.0);
    Connect();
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
    EXPECT_EQ(m_Device.LastError.load(), Stream::Ok);
}

TEST_F(DeviceDataGroupsTest, BlocksBeforeRunningGiveAGroupNoData)
{
    m_Device.Declare(0, "G1", 100.0);
    Connect();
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
    Connect();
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
    EXPECT_EQ(m_Device.LastError.load(), Stream::Ok);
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
