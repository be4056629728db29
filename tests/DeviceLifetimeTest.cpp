// Host threads inside the exports of a device while another host thread removes the device, or
// exits the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "qel_stream.h"
#include "support/HostSession.h"

namespace
{
constexpr int kDevice = 1;
constexpr int kSignal = 0;
constexpr int kRounds = 50;
constexpr int kReaders = 4;
// State codes of QEL_Stream_GetSessionDeviceState.
constexpr int kInitialized = 0;
constexpr int kMeasuring = 2;

// Host threads calling read, status and set-up exports of one signal until destroyed.
class CReaders
{
public:
    explicit CReaders(int SesId)
    {
        for (int Index = 0; Index < kReaders; ++Index)
            m_Threads.emplace_back([this, SesId] { Run(SesId); });
    }

    ~CReaders()
    {
        m_Stop = true;
        for (std::thread& Thread : m_Threads)
            Thread.join();
    }

    CReaders(const CReaders&) = delete;
    CReaders& operator=(const CReaders&) = delete;

    // Reads that found the device measuring and returned 0.
    std::uint64_t Successes() const { return m_Successes.load(); }

private:
    void Run(int SesId)
    {
        double Values[64];
        unsigned Read = 0;
        while (!m_Stop)
        {
            if (QEL_Stream_ReadSessionDeviceSignalValues(SesId, kDevice, kSignal, Values, 64, &Read) == 0)
                ++m_Successes;
            QEL_Stream_GetSessionDeviceSignalMinMeasurements(SesId, kDevice, kSignal);
            QEL_Stream_GetSessionDeviceSignalMeasurementPos(SesId, kDevice, kSignal);
            QEL_Stream_GetSessionDeviceState(SesId, kDevice);
            QEL_Stream_GetSessionDeviceError(SesId, kDevice);
            QEL_Stream_HasSessionDeviceSignals(SesId, kDevice);
        }
    }

    std::atomic<bool> m_Stop{false};
    std::atomic<std::uint64_t> m_Successes{0};
    std::vector<std::thread> m_Threads;
};

// A host thread calling one export until destroyed; counts the calls that returned 0 and those
// that returned none of the Usual codes.
class CCallLoop
{
public:
    CCallLoop(std::function<int()> Call, std::vector<int> Usual) : m_Call(std::move(Call)), m_Usual(std::move(Usual))
    {
        m_Thread = std::thread([this] { Run(); });
    }

    ~CCallLoop()
    {
        m_Stop = true;
        m_Thread.join();
    }

    CCallLoop(const CCallLoop&) = delete;
    CCallLoop& operator=(const CCallLoop&) = delete;

    std::uint64_t Successes() const { return m_Successes.load(); }
    std::uint64_t Unusual() const { return m_Unusual.load(); }

private:
    void Run()
    {
        while (!m_Stop)
        {
            const int Result = m_Call();
            if (Result == 0)
                ++m_Successes;
            else if (std::find(m_Usual.begin(), m_Usual.end(), Result) == m_Usual.end())
                ++m_Unusual;
        }
    }

    const std::function<int()> m_Call;
    const std::vector<int> m_Usual;
    std::atomic<bool> m_Stop{false};
    std::atomic<std::uint64_t> m_Successes{0};
    std::atomic<std::uint64_t> m_Unusual{0};
    std::thread m_Thread;
};

// Connects the device, starts its one signal and waits until a reader has read from it.
bool MeasureWhileReaders(qeltest::CHostSession& Sim, const CReaders& Readers)
{
    const int SesId = Sim.SesId();
    if (!Sim.ConnectInitialized(kDevice) ||
        QEL_Stream_InitSessionDeviceSignal(SesId, kDevice, kSignal, "Connector1.Voltage") != 0 ||
        QEL_Stream_StartSessionDevice(SesId, kDevice, 0, 60000) != 0 || !Sim.WaitForStateCode(kDevice, kMeasuring))
        return false;
    const std::uint64_t Before = Readers.Successes();
    return qeltest::WaitUntil([&] { return Readers.Successes() > Before; });
}

bool StopMeasuring(const qeltest::CHostSession& Sim)
{
    return QEL_Stream_StopSessionDevice(Sim.SesId(), kDevice) == 0 && Sim.WaitForStateCode(kDevice, kInitialized);
}

// Rounds of measuring with the readers running, each ended by Remove.
void RunRounds(qeltest::CHostSession& Sim, const std::function<int()>& Remove)
{
    CReaders Readers(Sim.SesId());
    for (int Round = 0; Round < kRounds; ++Round)
    {
        SCOPED_TRACE(Round);
        ASSERT_TRUE(MeasureWhileReaders(Sim, Readers));
        ASSERT_TRUE(StopMeasuring(Sim));
        ASSERT_EQ(Remove(), 0);
    }
}
}  // namespace

TEST(DeviceLifetimeTest, ReadersKeepTheDeviceAliveWhileItIsDisconnectedAndConnectedAgain)
{
    qeltest::CHostSession Sim;
    RunRounds(Sim, [&] { return QEL_Stream_DisconnectSessionDevice(Sim.SesId(), kDevice); });
}

TEST(DeviceLifetimeTest, ReadersKeepTheSessionAndDeviceAliveWhileTheSessionExits)
{
    qeltest::CHostSession Sim;
    RunRounds(Sim, [&] {
        const int Exited = QEL_Stream_ExitSession(Sim.SesId());
        return Exited != 0 ? Exited : QEL_Stream_InitSession(Sim.SesId());
    });
}

// Such a host is wrong, but nothing may be freed under the calls of the other threads: each
// ends with one of its own codes, also when the library is gone (-3).
TEST(DeviceLifetimeTest, ExitWhileOtherThreadsReadAndAskForRatesEndsTheirCallsWithTheirCodes)
{
    constexpr int kExitRounds = 40;
    qeltest::CHostSession Sim;
    const int SesId = Sim.SesId();
    double Values[64];
    unsigned Read = 0;
    // No data yet (-101), the device not measuring yet (-4) or gone (-3).
    CCallLoop Reader(
        [&] { return QEL_Stream_ReadSessionDeviceSignalValues(SesId, kDevice, kSignal, Values, 64, &Read); },
        {-3, -4, -101});
    // Asked only of a measuring device, so that no rate waits out a command port not known yet.
    // Another command pending (-6), the device gone (-3).
    CCallLoop Rates(
        [&] {
            if (QEL_Stream_GetSessionDeviceState(SesId, kDevice) != kMeasuring)
                return -3;
            return QEL_Stream_ChooseSessionDevicePacketRate(SesId, kDevice, 0.05);
        },
        {-3, -6});
    for (int Round = 0; Round < kExitRounds; ++Round)
    {
        SCOPED_TRACE(Round);
        if (Round > 0)
        {
            ASSERT_EQ(QEL_Stream_InitSession(SesId), 0);
        }
        ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
        ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(SesId, kDevice, kSignal, "Connector1.Voltage"), 0);
        ASSERT_EQ(QEL_Stream_StartSessionDevice(SesId, kDevice, 0, 5000), 0);
        ASSERT_TRUE(Sim.WaitForStateCode(kDevice, kMeasuring));
        const std::uint64_t ReadBefore = Reader.Successes();
        const std::uint64_t RatesBefore = Rates.Successes();
        ASSERT_TRUE(
            qeltest::WaitUntil([&] { return Reader.Successes() > ReadBefore && Rates.Successes() > RatesBefore; }));
        ASSERT_EQ(QEL_Stream_Exit(), 0);
    }
    EXPECT_EQ(Reader.Unusual(), 0u);
    EXPECT_EQ(Rates.Unusual(), 0u);
}
