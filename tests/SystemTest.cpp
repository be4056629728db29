#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include <boost/asio/post.hpp>

#include "api/System.h"
#include "platform/Platform.h"
#include "support/WaitUntil.h"

using qeltest::WaitUntil;

TEST(SystemTest, OneServicePerProcessorHandedOutInTurn)
{
    Stream::CSystem System;
    const std::size_t Count = Platform::ProcessorCount();
    ASSERT_EQ(System.GetAsyncIoCount(), Count);

    std::vector<std::shared_ptr<Stream::CAsyncIo>> Round;
    for (std::size_t Index = 0; Index < Count; ++Index)
        Round.push_back(System.NextAsyncIo());
    EXPECT_EQ(std::set<std::shared_ptr<Stream::CAsyncIo>>(Round.begin(), Round.end()).size(), Count);
    EXPECT_EQ(System.NextAsyncIo(), Round.front());
}

TEST(SystemTest, EveryServiceRunsOnItsOwnWorkerThread)
{
    Stream::CSystem System;
    const std::size_t Count = System.GetAsyncIoCount();
    std::mutex Mutex;
    std::set<std::thread::id> Threads;
    for (std::size_t Index = 0; Index < Count; ++Index)
        boost::asio::post(System.NextAsyncIo()->GetIoService(), [&] {
            std::lock_guard<std::mutex> Lock(Mutex);
            Threads.insert(std::this_thread::get_id());
        });
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> Lock(Mutex);
        return Threads.size() == Count;
    }));
    EXPECT_EQ(Threads.count(std::this_thread::get_id()), 0u);
}

TEST(SystemTest, ThrowingHandlerDoesNotEndItsWorker)
{
    Stream::CSystem System;
    Stream::CAsyncIo::IoService& Service = System.NextAsyncIo()->GetIoService();
    std::atomic<bool> ServedAfterwards{false};
    boost::asio::post(Service, [] { throw std::runtime_error("handler failed"); });
    boost::asio::post(Service, [] { throw 42; });
    boost::asio::post(Service, [&] { ServedAfterwards = true; });
    EXPECT_TRUE(WaitUntil([&] { return ServedAfterwards.load(); }));
}

TEST(SystemTest, DestructionStopsEveryService)
{
    std::vector<std::shared_ptr<Stream::CAsyncIo>> Pool;
    {
        Stream::CSystem System;
        for (std::size_t Index = 0; Index < System.GetAsyncIoCount(); ++Index)
            Pool.push_back(System.NextAsyncIo());
    }
    for (const auto& AsyncIo : Pool)
    {
        EXPECT_TRUE(AsyncIo->IsStopped());
        EXPECT_TRUE(AsyncIo->GetIoService().stopped());
    }
}
