// The option setters on one host thread while others save the set-up and create sessions,
// devices and signals, which copy the options: run in the TSan build, this shows the options
// race-free; in every build, that each new object takes the options of its creation.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "api/Session.h"
#include "api/System.h"
#include "core/Device.h"
#include "core/Signal.h"
#include "qel_stream.h"
#include "support/SimulatedSession.h"
#include "support/WaitUntil.h"

namespace
{
constexpr int kDev = 2;
constexpr int kRounds = 100;
constexpr unsigned kAdjustment = 17;
constexpr int kStarts = 3;

void SetEveryOption(int SesId)
{
    QEL_Stream_EnableUseDataRateGroups();
    QEL_Stream_EnableSynchronizeAsynchronous();
    QEL_Stream_EnableLegacyDataRateCalculation();
    QEL_Stream_EnableNtpTimestampUsage();
    QEL_Stream_SetTimestampAdjustment(kAdjustment);
    QEL_Stream_DisableResyncDetection();
    QEL_Stream_EnableSessionAllowResync(SesId, true);
    QEL_Stream_EnableSessionUseDataRateGroups(SesId);
    QEL_Stream_EnableSessionSynchronizeAsynchronous(SesId);
    QEL_Stream_EnableSessionLegacyDataRateCalculation(SesId);
    QEL_Stream_SetSessionTimestampAdjustment(SesId, kAdjustment);
}

// Runs Work on a thread of its own until the object goes, at least once however late the thread starts.
class Repeated
{
public:
    template <typename Body>
    explicit Repeated(Body Work)
        : m_Thread([this, Work] {
              do
              {
                  Work();
                  m_Rounds.fetch_add(1);
              } while (!m_Done.load());
          })
    {
    }
    ~Repeated()
    {
        m_Done.store(true);
        m_Thread.join();
    }

    bool HasRun() const { return m_Rounds.load() > 0; }

    Repeated(const Repeated&) = delete;
    Repeated& operator=(const Repeated&) = delete;

private:
    std::atomic<bool> m_Done{false};
    std::atomic<int> m_Rounds{0};
    std::thread m_Thread;
};
}  // namespace

TEST(OptionRace, SettersRaceSaveAndTheCreationOfSessionsDevicesAndSignals)
{
    qeltest::CSimulatedSession Session;
    ASSERT_TRUE(Session.ConnectInitialized(kDev));
    const int Ses = Session.SesId();
    const std::string File = ::testing::TempDir() + "qeloptionrace" + std::to_string(getpid()) + ".json";
    {
        const Repeated Setters([Ses] { SetEveryOption(Ses); });
        const Repeated Saves([&File] { EXPECT_EQ(QEL_Stream_Save(File.c_str()), 0); });
        // The creations below race setters and saves that are already under way.
        ASSERT_TRUE(qeltest::WaitUntil([&] { return Setters.HasRun() && Saves.HasRun(); }));
        for (int Round = 0; Round < kRounds; ++Round)
        {
            EXPECT_EQ(QEL_Stream_InitSessionDeviceSignal(Ses, kDev, Round, "Connector1.Voltage"), 0);
            EXPECT_EQ(QEL_Stream_InitSession(Ses + 1 + Round), 0);
            if (Round % 25 == 0)
            {
                EXPECT_EQ(Session.Connect(kDev + 1 + Round / 25), 0);
            }
        }
    }
    unlink(File.c_str());

    // Set all along: what is created now has every option.
    ASSERT_EQ(QEL_Stream_InitSession(Ses + 1 + kRounds), 0);
    const Stream::SessionOptions Taken = Stream::CSystem::Instance().FindSession(Ses + 1 + kRounds)->Options.Get();
    EXPECT_TRUE(Taken.UseDataRateGroups && Taken.SynchronizeAsynchronous && Taken.LegacyDataRateCalculation &&
                Taken.NtpTimestampUsage && Taken.AllowResync);
    EXPECT_EQ(Taken.TimestampAdjustment, kAdjustment);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Ses, kDev, kRounds, "Connector1.Voltage"), 0);
    EXPECT_TRUE(Session.Device(kDev)->GetSignal(kRounds)->AllowResync);
}

// The buffer durations set on one host thread while another saves the set-up and the device
// registers its signals at each start, which reads them: run in the TSan build, this shows the
// durations race-free; in every build, that the last one set is kept.
TEST(OptionRace, BufferDurationSettersRaceSaveAndRegistration)
{
    qeltest::CSimulatedSession Session;
    ASSERT_TRUE(Session.ConnectInitialized(kDev));
    const int Ses = Session.SesId();
    const std::string File = ::testing::TempDir() + "qeldurationrace" + std::to_string(getpid()) + ".json";
    for (unsigned Round = 1; Round <= kStarts; ++Round)
    {
        SCOPED_TRACE(Round);
        ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Ses, kDev, 0, "Connector1.Voltage"), 0);
        ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(Ses, kDev, 1, "Connector2.Current", 100.0, false), 0);
        ASSERT_EQ(QEL_Stream_SetSessionDeviceSignalBufferMinDuration(Ses, kDev, 0, Round), 0);
        ASSERT_EQ(QEL_Stream_SetSessionDeviceGroupBufferMinDuration(Ses, kDev, 100.0, Round), 0);
        {
            // Refused with -4 once the start has left Initialized.
            const Repeated Setters([Ses, Round] {
                QEL_Stream_SetSessionDeviceSignalBufferMinDuration(Ses, kDev, 0, Round);
                QEL_Stream_SetSessionDeviceGroupBufferMinDuration(Ses, kDev, 100.0, Round);
            });
            const Repeated Saves([&File] { EXPECT_EQ(QEL_Stream_Save(File.c_str()), 0); });
            ASSERT_EQ(QEL_Stream_StartSessionDevice(Ses, kDev, 0, 0), 0);
            ASSERT_TRUE(qeltest::WaitUntil([&] {
                const std::int32_t State = Session.State(kDev);
                return State == Stream::Running || State == Stream::Providing || State == Stream::Synchronized;
            }));
        }
        for (const int SigId : {0, 1})
        {
            const std::uint32_t Duration = Session.Device(kDev)->GetSignal(SigId)->RingBuffersMinDuration;
            EXPECT_EQ(Duration, Round) << SigId;
        }
        ASSERT_EQ(QEL_Stream_StopSessionDevice(Ses, kDev), 0);
        ASSERT_TRUE(Session.WaitForState(kDev, Stream::Initialized));
    }
    unlink(File.c_str());
}
