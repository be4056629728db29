/*
 * Runs the synchronizer on a real worker thread and checks when it ticks, how it ends and what it
 * reports. The worker writes ticks and errors into the recorder, and the test thread polls copies
 * of them. How a run ended is read from the OnError log record together with the recorder's
 * errors: a requested stop leaves one INFO record and no error, a stopped service one ERROR record
 * and one error.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/IoThread.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "transport/DeviceDataSynchronizer.h"

namespace
{
using namespace std::chrono_literals;
using qeltest::WaitUntil;
using Clock = std::chrono::steady_clock;

class TickRecorder : public Stream::CDeviceDataSynchronizerInterface
{
public:
    int GetId() override { return 7; }

    void SynchronizeMeasurementData() override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Ticks.push_back(Clock::now());
        // Runs with m_Mutex held, so a hook that called Ticks or Errors would lock the same
        // non-recursive mutex twice.
        if (OnTick)
            OnTick();
    }

    void ReportError(Stream::EError Code) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Errors.push_back(Code);
    }

    std::vector<Clock::time_point> Ticks() const
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Ticks;
    }

    std::vector<Stream::EError> Errors() const
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Errors;
    }

    // Set it before Start: the worker reads it under the mutex, but tests assign it without one.
    std::function<void()> OnTick;

private:
    mutable std::mutex m_Mutex;
    std::vector<Clock::time_point> m_Ticks;
    std::vector<Stream::EError> m_Errors;
};

const auto Period = boost::posix_time::milliseconds(20);

class SynchronizerTest : public ::testing::Test
{
protected:
    std::shared_ptr<Stream::CDeviceDataSynchronizer> Make()
    {
        return std::make_shared<Stream::CDeviceDataSynchronizer>(Io.Io(), &Recorder);
    }

    // Destruction runs in reverse order, so Io joins the worker before the recorder and the log
    // capture it may still write to are gone.
    qeltest::CLogCapture Log;
    TickRecorder Recorder;
    qeltest::CIoThread Io;
};

TEST_F(SynchronizerTest, TicksNoSoonerThanEveryInterval)
{
    const auto Synchronizer = Make();
    Synchronizer->Start("10.0.0.1", Period);
    // Six ticks give at least five gaps to compare.
    ASSERT_TRUE(WaitUntil([&] { return Recorder.Ticks().size() >= 6; }));
    Synchronizer->Stop(false);
    Synchronizer->Stop(true);
    const auto Ticks = Recorder.Ticks();
    // The 20 ms bound repeats Period and has to change with it. Only a lower bound is checked,
    // because a loaded machine may delay a tick by any amount.
    for (std::size_t Index = 1; Index < Ticks.size(); ++Index)
        EXPECT_GE(Ticks[Index] - Ticks[Index - 1], std::chrono::milliseconds(20)) << "tick " << Index;
}

TEST_F(SynchronizerTest, StopWithWaitingFromHostThreadEndsTheTicking)
{
    const auto Synchronizer = Make();
    Synchronizer->Start("10.0.0.1", Period);
    ASSERT_TRUE(WaitUntil([&] { return Recorder.Ticks().size() >= 2; }));
    Synchronizer->Stop(false);
    Synchronizer->Stop(true);
    // Counted after the waiting stop has returned, so a tick that was already under way is
    // included and only a later one changes the number.
    const std::size_t Ticks = Recorder.Ticks().size();
    // 100 ms spans five periods, enough for a timer that is still running to show itself.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Recorder.Ticks().size(), Ticks);
    EXPECT_TRUE(Recorder.Errors().empty());
    const auto Records = Log.Starting("Stream::CDeviceDataSynchronizer::OnError");
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Severity, Logger::INFO);
}

TEST_F(SynchronizerTest, StopAfterTheEndStillReleasesAWaiter)
{
    const auto Synchronizer = Make();
    Synchronizer->Start("10.0.0.1", Period);
    Synchronizer->Stop(false);
    Synchronizer->Stop(true);
    // The run is already over here, so this call has no end left to wait for and must still
    // return; otherwise the test would hang.
    Synchronizer->Stop(true);
    EXPECT_EQ(Log.Starting("Stream::CDeviceDataSynchronizer::OnError").size(), 1u);
    EXPECT_TRUE(Recorder.Errors().empty());
}

TEST_F(SynchronizerTest, StopFromATickOnTheWorkerThread)
{
    const auto Synchronizer = Make();
    // Even a waiting stop made in a handler must not wait for its own thread.
    Recorder.OnTick = [&] { Synchronizer->Stop(true); };
    Synchronizer->Start("10.0.0.1", Period);
    // The log record, not the first tick, marks the end, since the tick is recorded before the
    // hook calls Stop.
    ASSERT_TRUE(WaitUntil([&] { return Log.Starting("Stream::CDeviceDataSynchronizer::OnError").size() == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Recorder.Ticks().size(), 1u);
    EXPECT_TRUE(Recorder.Errors().empty());
}

TEST_F(SynchronizerTest, StartAfterTheEndMakesNoTick)
{
    const auto Synchronizer = Make();
    Synchronizer->Start("10.0.0.1", Period);
    Synchronizer->Stop(false);
    Synchronizer->Stop(true);
    Synchronizer->Start("10.0.0.1", Period);
    std::this_thread::sleep_for(100ms);
    Synchronizer->Stop(true);
    // Covers both starts: the first run is stopped before its 20 ms are up, and the second gets
    // 100 ms in which it must stay silent.
    EXPECT_TRUE(Recorder.Ticks().empty());
}

TEST(SynchronizerServiceTest, StoppedServiceIsReportedAsSynchronizerError)
{
    qeltest::CLogCapture Log;
    TickRecorder Recorder;
    // Held by pointer so that the service can be ended in mid-run while the synchronizer and the
    // recorder live on.
    auto Io = std::make_unique<qeltest::CIoThread>();
    const auto Synchronizer = std::make_shared<Stream::CDeviceDataSynchronizer>(Io->Io(), &Recorder);
    Synchronizer->Start("10.0.0.1", Period);
    ASSERT_TRUE(WaitUntil([&] { return !Recorder.Ticks().empty(); }));
    // The destructor stops the service and joins the worker, so whatever the worker reported is
    // already recorded and the checks below need no polling.
    Io.reset();
    ASSERT_EQ(Recorder.Errors().size(), 1u);
    EXPECT_EQ(Recorder.Errors()[0], Stream::DataSynchronizerError);
    const auto Records = Log.Starting("Stream::CDeviceDataSynchronizer::OnError");
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Severity, Logger::ERROR);
}
}  // namespace
