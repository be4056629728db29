// Session-wide operations on devices that are created but not measuring.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "devsim/Device.h"

#include "api/Session.h"
#include "api/System.h"
#include "core/Device.h"
#include "qel_stream.h"
#include "support/DataServices.h"
#include "support/WaitUntil.h"

namespace
{
// A loopback port with nothing listening on it.
std::uint16_t ClosedLoopbackPort()
{
    // Port 0 lets the system pick a free port. The acceptor closes when the function returns, so a
    // later connect to that number finds no listener.
    boost::asio::io_context Io;
    boost::asio::ip::tcp::acceptor Acceptor(Io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return Acceptor.local_endpoint().port();
}

using qeltest::WaitUntil;

class SessionDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The session must exist before the lookup. m_Session is a plain pointer that keeps
        // nothing alive, so a test must not use it after QEL_Stream_ExitSession.
        ASSERT_EQ(QEL_Stream_InitSession(kSession), 0);
        m_Session = Stream::CSystem::Instance().FindSession(kSession).get();
        UseDataPort(ClosedLoopbackPort());
    }

    // AddDevice passes m_Services to the device's constructor, so a test that wants another port
    // must call this first.
    void UseDataPort(std::uint16_t Port) { m_Services = qeltest::DataServices(Port); }

    void TearDown() override { QEL_Stream_Exit(); }

    // An unconnected device in the session.
    Stream::CDevice& AddDevice(int DevId)
    {
        // The local shared pointer ends with this method. The returned reference relies on the
        // session holding the device and must not be used once the device is removed.
        auto Device = std::make_shared<Stream::CDevice>(DevId, false, false, "127.0.0.1", m_Services, m_Session,
                                                        Stream::CSystem::Instance().NextAsyncIo());
        EXPECT_EQ(m_Session->AddDevice(Device), Stream::Ok);
        return *Device;
    }

    static constexpr int kSession = 4;
    Stream::CSession* m_Session = nullptr;
    Stream::CCommunicationServices m_Services;
};
}  // namespace

TEST_F(SessionDeviceTest, AddAndRemoveKeepIdsUnique)
{
    Stream::CDevice& First = AddDevice(1);
    // A different object with the same id: the refusal goes by id, and the lookup must still give
    // the first object, not this one.
    auto Twin = std::make_shared<Stream::CDevice>(1, false, false, "127.0.0.1", m_Services, m_Session,
                                                  Stream::CSystem::Instance().NextAsyncIo());
    EXPECT_EQ(m_Session->AddDevice(Twin), Stream::DeviceAlreadyExisting);
    EXPECT_EQ(m_Session->FindDevice(1).get(), &First);

    EXPECT_EQ(m_Session->RemoveDevice(&First), Stream::Ok);
    EXPECT_EQ(m_Session->FindDevice(1), nullptr);
    // This device was never added, so removing it must report an error rather than touch the
    // session's list.
    Stream::CDevice Stranger(9, false, false, "127.0.0.1", m_Services, m_Session,
                             Stream::CSystem::Instance().NextAsyncIo());
    EXPECT_EQ(m_Session->RemoveDevice(&Stranger), Stream::DeviceNotFound);
}

TEST_F(SessionDeviceTest, TimeoutsReachEveryDeviceAlsoThoseSkipped)
{
    Stream::CDevice& One = AddDevice(1);
    Stream::CDevice& Two = AddDevice(-2);
    EXPECT_EQ(QEL_Stream_StartSession(kSession, 1500), 0);
    EXPECT_EQ(QEL_Stream_StopSession(kSession), 0);
    for (Stream::CDevice* Device : {&One, &Two})
    {
        EXPECT_EQ(Device->GetStartTimeout(), std::chrono::milliseconds(1500));
        EXPECT_EQ(Device->GetState(), Stream::Idle);
        // Nothing was connected, so there is no data object and the device stays Idle; the start
        // timeout is stored all the same.
        EXPECT_EQ(Device->GetDataObject(), nullptr);
    }
    // Zero stands for no limit and is stored as the largest Timeout, not as 0 ms.
    EXPECT_EQ(QEL_Stream_StartSession(kSession, 0), 0);
    EXPECT_EQ(One.GetStartTimeout(), Stream::CDevice::Timeout::max());
}

TEST_F(SessionDeviceTest, ConnectSessionConnectsOnlyDevicesWithoutDataObject)
{
    Stream::CDevice& Device = AddDevice(3);
    EXPECT_EQ(QEL_Stream_ConnectSession(kSession, 0), 0);
    EXPECT_EQ(Device.GetConnectTimeout(), Stream::CDevice::Timeout::max());
    // Kept to compare addresses: the second connect must store its new timeout yet leave this same
    // data object in place.
    const Stream::CDeviceData* First = Device.GetDataObject();
    ASSERT_NE(First, nullptr);

    EXPECT_EQ(QEL_Stream_ConnectSession(kSession, 2000), 0);
    EXPECT_EQ(Device.GetDataObject(), First);
    EXPECT_EQ(Device.GetConnectTimeout(), std::chrono::milliseconds(2000));
}

TEST_F(SessionDeviceTest, ExitSessionDeletesIdleDevicesAfterTheSettleTime)
{
    AddDevice(1);
    AddDevice(2);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(QEL_Stream_ExitSession(kSession), 0);
    // The lower bound shows that the exit call itself blocks for the settle time, at least 100 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(100));
    EXPECT_EQ(Stream::CSystem::Instance().FindSession(kSession), nullptr);
}

TEST_F(SessionDeviceTest, SessionDrivesItsConnectedDevices)
{
    // The simulator has to be up and its port chosen before AddDevice, or the device would be
    // built with the closed port from SetUp.
    devsim::Device Simulator;
    UseDataPort(Simulator.DataPort());
    Stream::CDevice& Device = AddDevice(1);
    ASSERT_EQ(QEL_Stream_ConnectSession(kSession, 60000), 0);
    // The connection is made in the background, so the state is polled instead of read once.
    ASSERT_TRUE(WaitUntil([&] { return Device.GetState() == Stream::Initialized; })) << Device.GetState();
    ASSERT_TRUE(Simulator.WaitForCommandConnections(1));
    // Becoming ready may already have used command connections, so this count is the baseline for
    // the comparison after start and stop.
    const std::size_t ReadyChecks = Simulator.AcceptedCommandConnections();

    // Without signals neither start nor stop opens a command connection.
    EXPECT_EQ(QEL_Stream_StartSession(kSession, 5000), 0);
    EXPECT_EQ(QEL_Stream_StopSession(kSession), 0);
    EXPECT_EQ(Simulator.AcceptedCommandConnections(), ReadyChecks);
    EXPECT_EQ(Device.GetState(), Stream::Initialized);

    EXPECT_EQ(QEL_Stream_ExitSession(kSession), 0);
    EXPECT_TRUE(Simulator.WaitForNoDataConnection());
    EXPECT_EQ(Simulator.AcceptedDataConnections(), 1u);
}
