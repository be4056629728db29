/*
 * Checks how the I/O wrapper stops, restarts and posts with waiting. Some tests drive the service
 * on the test's own thread, so plain bools suffice; those with a worker thread use atomics to pass
 * results across.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "support/IoThread.h"
#include "support/WaitUntil.h"
#include "transport/AsyncIo.h"

TEST(AsyncIoTest, StopRunsWhatIsLeftOnTheCallingThreadOnce)
{
    Stream::CAsyncIo AsyncIo;
    bool Posted = false;
    bool TimerSawStopped = false;
    // Still pending when Stop is called, so Stop must run the service until the timer has fired,
    // and IsStopped must already be true by then.
    boost::asio::steady_timer Timer(AsyncIo.GetIoService(), std::chrono::milliseconds(20));
    Timer.async_wait([&](const boost::system::error_code&) { TimerSawStopped = AsyncIo.IsStopped(); });
    boost::asio::post(AsyncIo.GetIoService(), [&] { Posted = true; });

    AsyncIo.Stop();
    EXPECT_TRUE(Posted);
    EXPECT_TRUE(TimerSawStopped);
    EXPECT_TRUE(AsyncIo.IsStopped());
    EXPECT_TRUE(AsyncIo.GetIoService().stopped());

    // A second Stop must not run handlers again, so work posted after the first one stays queued.
    bool Later = false;
    boost::asio::post(AsyncIo.GetIoService(), [&] { Later = true; });
    AsyncIo.Stop();
    EXPECT_FALSE(Later);
}

TEST(AsyncIoTest, RestartActsOnlyOnAStoppedService)
{
    Stream::CAsyncIo AsyncIo;
    // Nothing has been stopped yet, so this call must change nothing.
    AsyncIo.Restart();
    EXPECT_FALSE(AsyncIo.IsStopped());
    EXPECT_FALSE(AsyncIo.GetIoService().stopped());

    AsyncIo.Stop();
    AsyncIo.Restart();
    EXPECT_FALSE(AsyncIo.IsStopped());
    bool Ran = false;
    boost::asio::post(AsyncIo.GetIoService(), [&] { Ran = true; });
    EXPECT_EQ(AsyncIo.GetIoService().run_one(), 1u);
    EXPECT_TRUE(Ran);
    // The new work guard keeps the service alive: nothing left to run does not stop it.
    EXPECT_EQ(AsyncIo.GetIoService().poll(), 0u);
    EXPECT_FALSE(AsyncIo.GetIoService().stopped());
}

TEST(AsyncIoTest, WaitedPostReturnsOnceTheNotificationRan)
{
    qeltest::CIoThread Worker;
    std::atomic<bool> Ran{false};
    Worker.Io()->Post(
        [&] {
            // Gives a post that does not wait the chance to return first.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Ran = true;
        },
        true);
    EXPECT_TRUE(Ran.load());
}

TEST(AsyncIoTest, WaitedPostOnTheWorkerThreadOnlyPosts)
{
    qeltest::CIoThread Worker;
    std::atomic<bool> Ran{false};
    std::atomic<bool> Returned{false};
    bool RanBeforeReturn = true;
    boost::asio::post(Worker.Io()->GetIoService(), [&] {
        Worker.Io()->Post([&] { Ran = true; }, true);
        // Read while the worker is still inside this handler. A post that waited here would block
        // the very thread that has to run the notification.
        RanBeforeReturn = Ran.load();
        Returned = true;
    });
    // Returned is set after RanBeforeReturn, so once it reads true the plain bool can be read from
    // this thread.
    ASSERT_TRUE(qeltest::WaitUntil([&] { return Returned.load() && Ran.load(); }));
    EXPECT_FALSE(RanBeforeReturn);
}

TEST(AsyncIoTest, WaitedPostOnAStoppedServiceOnlyPosts)
{
    Stream::CAsyncIo AsyncIo;
    AsyncIo.Stop();
    bool Ran = false;
    // No thread runs this service, so a real wait would never return.
    AsyncIo.Post([&] { Ran = true; }, true);
    EXPECT_FALSE(Ran);
    AsyncIo.Restart();
    // Exactly one handler runs: the notification was kept through the restart.
    EXPECT_EQ(AsyncIo.GetIoService().poll(), 1u);
    EXPECT_TRUE(Ran);
}
