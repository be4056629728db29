// Signal buffers of the longest duration against the simulated device: they register without
// filling their memory, and a ring that cannot be allocated ends only its own device.

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/Error.h"
#include "core/Device.h"
#include "devsim/Device.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CLogCapture;
using qeltest::CSimulatedSession;

constexpr unsigned kLongest = 0xFFFFFFFFu;

void AddVoltage(const CSimulatedSession& Session, int DevId, unsigned MinDuration)
{
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(Session.SesId(), DevId, 0, "Connector1.Voltage"), 0);
    ASSERT_EQ(QEL_Stream_SetSessionDeviceSignalBufferMinDuration(Session.SesId(), DevId, 0, MinDuration), 0);
}

bool ReadsValues(const CSimulatedSession& Session, int DevId)
{
    return qeltest::WaitUntil([&] {
        double Values[64];
        unsigned Read = 0;
        return QEL_Stream_ReadSessionDeviceSignalValues(Session.SesId(), DevId, 0, Values, 64, &Read) == 0 && Read > 0;
    });
}

// Connects DevId of the session to a simulator of its own.
bool ConnectInitialized(const CSimulatedSession& Session, int DevId, const devsim::Device& Simulator)
{
    QEL_Stream_Service Data{};
    std::strncpy(Data.Name, "daqStream", sizeof(Data.Name) - 1);
    Data.Port = Simulator.DataPort();
    return QEL_Stream_ConnectSessionDevice(Session.SesId(), DevId, "127.0.0.1", &Data, 1, 0) == 0 &&
           Session.WaitForState(DevId, Stream::Initialized);
}

// Bytes of address space the process holds now.
std::uint64_t AddressSpace()
{
    std::ifstream Status("/proc/self/status");
    std::string Key;
    while (Status >> Key)
    {
        std::uint64_t KiB = 0;
        if (Key == "VmSize:" && Status >> KiB)
            return KiB * 1024;
    }
    return 0;
}

// Caps the address space at its present size plus Headroom until destruction.
class CAddressSpaceLimit
{
public:
    explicit CAddressSpaceLimit(std::uint64_t Headroom)
    {
        getrlimit(RLIMIT_AS, &m_Saved);
        rlimit Limit = m_Saved;
        Limit.rlim_cur = AddressSpace() + Headroom;
        m_Set = setrlimit(RLIMIT_AS, &Limit) == 0;
    }
    ~CAddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_Saved); }

    CAddressSpaceLimit(const CAddressSpaceLimit&) = delete;
    CAddressSpaceLimit& operator=(const CAddressSpaceLimit&) = delete;

    bool IsSet() const { return m_Set; }

private:
    rlimit m_Saved{};
    bool m_Set = false;
};

TEST(LongBufferTest, LongestBufferRegistersAndProvides)
{
    CSimulatedSession Session;
    constexpr int DevId = 1;
    ASSERT_TRUE(Session.ConnectInitialized(DevId));
    AddVoltage(Session, DevId, kLongest);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), DevId, 0, 60000), 0);
    ASSERT_TRUE(Session.WaitForState(DevId, Stream::Providing));
    EXPECT_TRUE(ReadsValues(Session, DevId));
    EXPECT_EQ(Session.ErrorCode(DevId), Stream::Ok);
}

TEST(LongBufferTest, RingThatCannotBeAllocatedEndsOnlyItsDevice)
{
    // The sanitizer runtimes reserve their shadow up front and end the process on a failed
    // allocation instead of throwing, so the limit below cannot be tried under them.
    if (!std::string(QEL_SANITIZE).empty())
        GTEST_SKIP() << "address-space limit needs the plain build";
    CSimulatedSession Session;
    constexpr int Healthy = 1;
    constexpr int Starved = 2;
    ASSERT_TRUE(Session.ConnectInitialized(Healthy));
    devsim::Device Other(CSimulatedSession::DefaultConfig());
    ASSERT_TRUE(ConnectInitialized(Session, Starved, Other));
    AddVoltage(Session, Healthy, 0);
    AddVoltage(Session, Starved, kLongest);
    ASSERT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), Healthy, 0, 0), 0);
    ASSERT_TRUE(Session.WaitForState(Healthy, Stream::Providing));

    CLogCapture Log;
    {
        // Room for the threads and small allocations, not for one 2 GiB ring.
        CAddressSpaceLimit Limit(std::uint64_t{1} << 30);
        ASSERT_TRUE(Limit.IsSet());
        ASSERT_EQ(QEL_Stream_StartSessionDevice(Session.SesId(), Starved, 0, 0), 0);
        ASSERT_TRUE(Session.WaitForState(Starved, Stream::Error));
    }
    EXPECT_EQ(Session.ErrorCode(Starved), Stream::DataWorkerException);
    EXPECT_TRUE(
        Log.WaitForPrefix(Logger::ERROR, "Stream::CSignalData::CreateTimestampsRingBuffer: Exception occurred: "));
    EXPECT_EQ(Session.State(Healthy), Stream::Providing);
    EXPECT_TRUE(ReadsValues(Session, Healthy));
}
}  // namespace
