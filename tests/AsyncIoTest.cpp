#include <gtest/gtest.h>

#include <chrono>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "transport/AsyncIo.h"

TEST(AsyncIoTest, StopRunsWhatIsLeftOnTheCallingThreadOnce)
{
    Stream::CAsyncIo AsyncIo;
    bool Posted = false;
    bool TimerSawStopped = false;
    boost::asio::steady_timer Timer(AsyncIo.GetIoService(), std::chrono::milliseconds(20));
    Timer.async_wait([&](const boost::system::error_code&) { TimerSawStopped = AsyncIo.IsStopped(); });
    boost::asio::post(AsyncIo.GetIoService(), [&] { Posted = true; });

    AsyncIo.Stop();
    EXPECT_TRUE(Posted);
    EXPECT_TRUE(TimerSawStopped);
    EXPECT_TRUE(AsyncIo.IsStopped());
    EXPECT_TRUE(AsyncIo.GetIoService().stopped());

    bool Later = false;
    boost::asio::post(AsyncIo.GetIoService(), [&] { Later = true; });
    AsyncIo.Stop();
    EXPECT_FALSE(Later);
}

TEST(AsyncIoTest, RestartActsOnlyOnAStoppedService)
{
    Stream::CAsyncIo AsyncIo;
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
