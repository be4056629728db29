#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "support/IoThread.h"
#include "support/WaitUntil.h"
#include "transport/Deadline.h"

namespace
{
using Stream::CDeadline;

enum class EStep
{
    ArmPassed,   // Arm with a limit already passed: due at once
    ArmLater,    // Arm one hour ahead
    ArmForever,  // Arm with the longest limit there is
    Park,
    Restart,
    Run,  // runs every handler that is ready
    // Posted behind the completion of a due wait, so they run after it is queued.
    RaceArmPassed,
    RaceArmLater,
    RacePark,
    RaceStop
};

struct DeadlineCase
{
    const char* Name;
    std::vector<EStep> Steps;
    int Expiries;
};

std::ostream& operator<<(std::ostream& Out, const DeadlineCase& Case)
{
    return Out << Case.Name;
}

const std::vector<DeadlineCase> kDeadlineCases = {
    {"PassedExpiryFiresOnce", {EStep::ArmPassed, EStep::Run}, 1},
    {"LaterExpiryWaits", {EStep::ArmLater, EStep::Run}, 0},
    {"LongestLimitParks", {EStep::ArmForever, EStep::Run}, 0},
    {"ParkedNeverFires", {EStep::Park, EStep::Run}, 0},
    {"ReArmBeforeTheCompletionCancelsIt", {EStep::ArmPassed, EStep::ArmLater, EStep::Run}, 0},
    {"ParkBeforeTheCompletionCancelsIt", {EStep::ArmPassed, EStep::Park, EStep::Run}, 0},
    {"ReArmAfterFiringFiresAgain", {EStep::ArmPassed, EStep::Run, EStep::ArmPassed, EStep::Run}, 2},
    {"CompletionQueuedBeforeTheExpiryMovedWaitsAgain", {EStep::ArmPassed, EStep::RaceArmLater, EStep::Run}, 0},
    {"CompletionQueuedBeforeParkWaitsAgain", {EStep::ArmPassed, EStep::RacePark, EStep::Run}, 0},
    {"CompletionQueuedBeforeAPassedReArmFiresOnce", {EStep::ArmPassed, EStep::RaceArmPassed, EStep::Run}, 1},
    {"CompletionQueuedBeforeStopNeverFires", {EStep::ArmPassed, EStep::RaceStop, EStep::Run}, 0},
    {"ArmAfterStopIsIgnored", {EStep::RaceStop, EStep::Run, EStep::ArmPassed, EStep::Run}, 0},
    {"RestartMakesAStoppedDeadlineArmable",
     {EStep::RaceStop, EStep::Run, EStep::Restart, EStep::ArmPassed, EStep::Run},
     1},
};

bool IsRace(EStep Step)
{
    return Step == EStep::RaceArmPassed || Step == EStep::RaceArmLater || Step == EStep::RacePark ||
           Step == EStep::RaceStop;
}

// The service is run by the test thread itself (poll), so the order of handlers is fixed.
class DeadlineSteps : public ::testing::TestWithParam<DeadlineCase>
{
protected:
    ~DeadlineSteps() override
    {
        // Stopped as the worker would stop it, then the cancelled wait is run off.
        boost::asio::post(Io(), [this] { m_Deadline.Stop(); });
        Run();
    }

    Stream::CAsyncIo::IoService& Io() { return m_AsyncIo->GetIoService(); }

    void Run() { Io().poll(); }

    void Apply(EStep Step)
    {
        switch (Step)
        {
        case EStep::ArmPassed:
            m_Deadline.Arm(-std::chrono::seconds(1));
            break;
        case EStep::ArmLater:
            m_Deadline.Arm(std::chrono::hours(1));
            break;
        case EStep::ArmForever:
            m_Deadline.Arm(CDeadline::Clock::duration::max());
            break;
        case EStep::Park:
            m_Deadline.Park();
            break;
        case EStep::Restart:
            m_Deadline.Restart();
            break;
        case EStep::Run:
            Run();
            break;
        default:
            PostRace(Step);
        }
    }

    // A plain timer due together with the deadline shows whether its completion really was
    // queued before the posted step ran: moving its expiry then cancels nothing.
    void PostRace(EStep Step)
    {
        m_Probe.expires_after(-std::chrono::seconds(1));
        m_Probe.async_wait([](const boost::system::error_code&) {});
        boost::asio::post(Io(), [this, Step] {
            m_RaceHit = m_Probe.expires_at(boost::asio::steady_timer::time_point::max()) == 0;
            if (Step == EStep::RaceArmPassed)
                m_Deadline.Arm(-std::chrono::seconds(1));
            else if (Step == EStep::RaceArmLater)
                m_Deadline.Arm(std::chrono::hours(1));
            else if (Step == EStep::RacePark)
                m_Deadline.Park();
            else
                m_Deadline.Stop();
        });
    }

    std::shared_ptr<Stream::CAsyncIo> m_AsyncIo = std::make_shared<Stream::CAsyncIo>();
    int m_Expiries = 0;
    bool m_RaceHit = false;
    boost::asio::steady_timer m_Probe{m_AsyncIo->GetIoService()};
    CDeadline m_Deadline{m_AsyncIo, [this] { ++m_Expiries; }};
};

TEST_P(DeadlineSteps, FiresOnlyForAnExpiryThatHasPassed)
{
    bool Raced = false;
    for (const EStep Step : GetParam().Steps)
    {
        Apply(Step);
        Raced = Raced || IsRace(Step);
    }
    EXPECT_EQ(m_Expiries, GetParam().Expiries);
    if (Raced)
    {
        EXPECT_TRUE(m_RaceHit) << "the completion was not queued before the posted step";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadlineSteps, ::testing::ValuesIn(kDeadlineCases),
                         [](const ::testing::TestParamInfo<DeadlineCase>& Info) { return Info.param.Name; });

TEST(DeadlineTest, StopWaitsForTheExpiryCallbackInProgress)
{
    qeltest::CIoThread Worker;
    std::atomic<bool> Entered{false};
    std::atomic<bool> Open{false};
    std::atomic<bool> Left{false};
    CDeadline Deadline(Worker.Io(), [&] {
        Entered = true;
        qeltest::WaitUntil([&] { return Open.load(); });
        Left = true;
    });
    Deadline.Arm(std::chrono::seconds(0));
    ASSERT_TRUE(qeltest::WaitUntil([&] { return Entered.load(); }));

    std::atomic<bool> Stopping{false};
    bool LeftWhenStopReturned = false;
    std::thread Host([&] {
        Stopping = true;
        Deadline.Stop();
        LeftWhenStopReturned = Left.load();
    });
    ASSERT_TRUE(qeltest::WaitUntil([&] { return Stopping.load(); }));
    // Gives a Stop that does not wait the chance to return early.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Open = true;
    Host.join();
    EXPECT_TRUE(LeftWhenStopReturned);
}

TEST(DeadlineTest, StopOnTheWorkerThreadDoesNotWaitForItself)
{
    qeltest::CIoThread Worker;
    std::atomic<int> Expiries{0};
    std::atomic<bool> Stopped{false};
    std::unique_ptr<CDeadline> Deadline;
    Deadline = std::make_unique<CDeadline>(Worker.Io(), [&] {
        ++Expiries;
        Deadline->Stop();
        Stopped = true;
    });
    Deadline->Arm(std::chrono::seconds(0));
    ASSERT_TRUE(qeltest::WaitUntil([&] { return Stopped.load(); }));
    Deadline->Arm(std::chrono::seconds(0));
    Deadline.reset();
    EXPECT_EQ(Expiries.load(), 1);
}

TEST(DeadlineTest, StopOnAStoppedServiceReturnsAtOnce)
{
    const auto AsyncIo = std::make_shared<Stream::CAsyncIo>();
    AsyncIo->Stop();
    int Expiries = 0;
    {
        CDeadline Deadline(AsyncIo, [&] { ++Expiries; });
        Deadline.Arm(-std::chrono::seconds(1));
        Deadline.Stop();
    }
    // The wait left behind completes after the deadline is gone and touches nothing of it.
    AsyncIo->Restart();
    AsyncIo->GetIoService().poll();
    EXPECT_EQ(Expiries, 0);
}
}  // namespace
