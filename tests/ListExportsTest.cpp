// The list exports against the simulated device: counts, order, sums, peers and cut texts, written
// into buffers filled with a sentinel so that every byte the lists must not write can be checked.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/Session.h"
#include "api/System.h"
#include "core/Device.h"
#include "core/Signal.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/ParseJson.h"
#include "support/SimulatedSession.h"

namespace
{
using qeltest::CSimulatedSession;
using qeltest::ParseJson;

// Session 1 belongs to the fixture. Tests that need a second session create session 2 themselves
// through QEL_Stream_InitSession.
constexpr int kSession = 1;
constexpr int kDevice = 1;
// The value is not zero, so a zeroed field, a NUL or a cleared reserved byte never passes for an
// untouched one.
constexpr unsigned char kSentinel = 0xA5;
// NumAvailable starts with this value before most calls. It matches no count the tests expect, so
// finding it afterwards shows that the export did not write the count.
constexpr std::size_t kHostCount = 12345;
// Return codes the tests expect: -1 for a null pointer, -2 for a device in Error, -3 for a session
// or device id that does not exist, -4 for a device whose state does not allow the call.
constexpr int kBadArgument = -1;
constexpr int kInError = -2;
constexpr int kUnknownId = -3;
constexpr int kWrongState = -4;

using PathSlot = char[128];

// Every byte of every element is set, padding and reserved bytes included, so T must be trivially
// copyable.
template <typename T>
std::vector<T> Sentinels(std::size_t Count)
{
    std::vector<T> Buffer(Count);
    std::memset(static_cast<void*>(Buffer.data()), kSentinel, sizeof(T) * Count);
    return Buffer;
}

// Bytes [Offset, Offset + Size) of Entry still hold the sentinel.
template <typename T>
bool Untouched(const T& Entry, std::size_t Offset = 0, std::size_t Size = sizeof(T))
{
    // Reading through unsigned char is allowed for an object of any type and also reaches its
    // padding. Offset 44 with Size 4 checks bytes 44 to 47.
    const auto* Bytes = reinterpret_cast<const unsigned char*>(&Entry);
    for (std::size_t Index = Offset; Index < Offset + Size; ++Index)
        if (Bytes[Index] != kSentinel)
            return false;
    return true;
}

// The text of a fixed field, and the bytes after its NUL untouched.
template <std::size_t N>
bool HoldsText(const char (&Field)[N], const std::string& Text)
{
    // The size test comes first because a text of N characters leaves no room for the NUL and
    // memcmp would read past the field. Size() + 1 compares the NUL too: "V" compares two bytes.
    if (Text.size() >= N || std::memcmp(Field, Text.c_str(), Text.size() + 1) != 0)
        return false;
    // Padding the rest of the field with zeros would fail here. The cast is needed where char is
    // signed: 0xA5 would then read as -91 and never equal 165.
    for (std::size_t Index = Text.size() + 1; Index < N; ++Index)
        if (static_cast<unsigned char>(Field[Index]) != kSentinel)
            return false;
    return true;
}

// Outcome of one list call. MaxNum goes in as the number of entries offered and comes back as the
// number written; after a failed call it still holds the offer.
struct Listed
{
    int Code;
    std::size_t MaxNum;
    std::size_t NumAvailable;
};

// MaxNum is separate from the buffer's size, so a test can offer fewer entries than it allocates
// and use the rest as guards. It must not exceed Buffer.size().
template <typename Entry, typename Reader>
Listed ReadInto(std::vector<Entry>& Buffer, std::size_t MaxNum, Reader&& Read)
{
    Listed Result{0, MaxNum, kHostCount};
    Result.Code = Read(Buffer.data(), &Result.MaxNum, &Result.NumAvailable);
    return Result;
}

// The buffer comes back with all Count entries, not cut to Result.MaxNum; those past MaxNum should
// still hold sentinel bytes and are not data. Result is replaced as a whole, so one variable can
// serve several calls.
std::vector<QEL_Stream_SessionListEntry> Sessions(std::size_t Count, Listed& Result)
{
    auto Buffer = Sentinels<QEL_Stream_SessionListEntry>(Count);
    Result = ReadInto(Buffer, Count, QEL_Stream_ReadSessionsList);
    return Buffer;
}

// A buffer of Count entries of which MaxNum are offered.
std::vector<QEL_Stream_DeviceListEntry> Devices(std::size_t Count, Listed& Result, std::size_t MaxNum)
{
    auto Buffer = Sentinels<QEL_Stream_DeviceListEntry>(Count);
    Result = ReadInto(Buffer, MaxNum, QEL_Stream_ReadDevicesList);
    return Buffer;
}

std::vector<QEL_Stream_DeviceListEntry> Devices(std::size_t Count, Listed& Result)
{
    auto Buffer = Sentinels<QEL_Stream_DeviceListEntry>(Count);
    Result = ReadInto(Buffer, Count, QEL_Stream_ReadDevicesList);
    return Buffer;
}

std::vector<QEL_Stream_SignalListEntry> Signals(std::size_t Count, Listed& Result)
{
    auto Buffer = Sentinels<QEL_Stream_SignalListEntry>(Count);
    Result = ReadInto(Buffer, Count, QEL_Stream_ReadSignalsList);
    return Buffer;
}

// The ids go in front of the buffer here, which ReadInto's three-argument call cannot pass. The
// slots belong to the caller and are not refilled, so texts from an earlier call stay in them.
Listed PathsInto(std::vector<PathSlot>& Slots, std::size_t MaxNum, int SesId = kSession, int DevId = kDevice)
{
    Listed Result{0, MaxNum, kHostCount};
    Result.Code =
        QEL_Stream_ReadSessionDeviceSignalPathsList(SesId, DevId, Slots.data(), &Result.MaxNum, &Result.NumAvailable);
    return Result;
}

// Any of the three states counts as started, so a wait does not depend on a poll catching one
// particular state.
bool IsMeasuring(std::int32_t State)
{
    return State == Stream::Running || State == Stream::Providing || State == Stream::Synchronized;
}

// GoogleTest builds a new fixture for each test, so devices and signals do not carry over from one
// test to the next. The configuration goes to m_Sim during construction, so a derived fixture with
// another device has to hand it to this constructor.
class ListExportsTest : public ::testing::Test
{
protected:
    explicit ListExportsTest(devsim::DeviceConfig Config = CSimulatedSession::DefaultConfig())
        : m_Sim(std::move(Config), kSession)
    {
    }

    // The start call can return 0 before the device measures, hence the wait. The device must
    // already be initialized and have its signals. A failed ASSERT leaves this helper, not the
    // test that called it.
    void StartMeasuring()
    {
        ASSERT_EQ(QEL_Stream_StartSessionDevice(kSession, kDevice, 0, 0), 0);
        ASSERT_TRUE(qeltest::WaitUntil([&] { return IsMeasuring(m_Sim.State(kDevice)); }));
    }

    // Waiting for Initialized matters to callers that list or add signals next, because the stop
    // empties the device's signal list.
    void Stop()
    {
        ASSERT_EQ(QEL_Stream_StopSessionDevice(kSession, kDevice), 0);
        ASSERT_TRUE(m_Sim.WaitForState(kDevice, Stream::Initialized));
    }

    // Waits until every subscribed signal of the device has its signal data (a rate above 0)
    // and its unit, which the stream sends in a message of its own.
    bool WaitForSignalData(std::size_t Count)
    {
        return qeltest::WaitUntil(
            [&] {
                Listed Result{};
                const auto Entries = Signals(Count, Result);
                // Count must include the internal timestamps signals: one subscribed signal makes
                // 2, two make 4. Once the numbers match, every entry in the buffer has been
                // written and the loop below reads no sentinel bytes.
                if (Result.NumAvailable != Count)
                    return false;
                // Negative ids mark the internal timestamps signals; their rate and unit are not
                // waited for.
                for (const auto& Entry : Entries)
                    if (Entry.SigId >= 0 && (Entry.DataRate <= 0.0 || Entry.Unit[0] == '\0'))
                        return false;
                return true;
            },
            std::chrono::seconds(60));
    }

    CSimulatedSession m_Sim;
};

TEST_F(ListExportsTest, ZeroMaxNumTakesANullBufferAndOnlyReportsTheCount)
{
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    ASSERT_EQ(QEL_Stream_InitSession(2), 0);
    // The device is not started, so this signal has no internal timestamps signal beside it yet
    // and the signals list counts 1.
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, 0, "Connector1.Voltage"), 0);
    struct Case
    {
        const char* Name;
        std::size_t Count;
        // A lambda without captures converts to this plain function pointer. The session and
        // device ids are constants at namespace scope and need no capture.
        int (*Read)(std::size_t*, std::size_t*);
    };
    const Case Cases[] = {
        {"sessions", 2,
         [](std::size_t* Max, std::size_t* Num) { return QEL_Stream_ReadSessionsList(nullptr, Max, Num); }},
        {"devices", 1,
         [](std::size_t* Max, std::size_t* Num) { return QEL_Stream_ReadDevicesList(nullptr, Max, Num); }},
        {"signals", 1,
         [](std::size_t* Max, std::size_t* Num) { return QEL_Stream_ReadSignalsList(nullptr, Max, Num); }},
        {"paths", 2,
         [](std::size_t* Max, std::size_t* Num) {
             return QEL_Stream_ReadSessionDeviceSignalPathsList(kSession, kDevice, nullptr, Max, Num);
         }},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        // The null buffer is accepted because nothing is offered. With MaxNum 1 the same call
        // gives -1, as the next test checks.
        std::size_t MaxNum = 0;
        std::size_t NumAvailable = kHostCount;
        EXPECT_EQ(Each.Read(&MaxNum, &NumAvailable), 0);
        EXPECT_EQ(MaxNum, 0u);
        EXPECT_EQ(NumAvailable, Each.Count);
    }
}

TEST_F(ListExportsTest, NullPointersGiveBadArgumentAndChangeNothing)
{
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    QEL_Stream_SessionListEntry Session;
    QEL_Stream_DeviceListEntry Device;
    QEL_Stream_SignalListEntry Signal;
    PathSlot Path;
    using Reader = int (*)(void*, std::size_t*, std::size_t*);
    // The buffer is passed as void* so that one loop can drive four exports with different entry
    // types; each lambda casts it back to its own type.
    struct Case
    {
        const char* Name;
        Reader Read;
        void* Buffer;
        std::size_t Size;
    };
    const Case Lists[] = {
        {"sessions",
         [](void* B, std::size_t* M, std::size_t* N) {
             return QEL_Stream_ReadSessionsList(static_cast<QEL_Stream_SessionListEntry*>(B), M, N);
         },
         &Session, sizeof Session},
        {"devices",
         [](void* B, std::size_t* M, std::size_t* N) {
             return QEL_Stream_ReadDevicesList(static_cast<QEL_Stream_DeviceListEntry*>(B), M, N);
         },
         &Device, sizeof Device},
        {"signals",
         [](void* B, std::size_t* M, std::size_t* N) {
             return QEL_Stream_ReadSignalsList(static_cast<QEL_Stream_SignalListEntry*>(B), M, N);
         },
         &Signal, sizeof Signal},
        {"paths",
         [](void* B, std::size_t* M, std::size_t* N) {
             return QEL_Stream_ReadSessionDeviceSignalPathsList(kSession, kDevice, static_cast<PathSlot*>(B), M, N);
         },
         &Path, sizeof Path},
    };
    for (const Case& List : Lists)
    {
        SCOPED_TRACE(List.Name);
        std::memset(List.Buffer, kSentinel, List.Size);
        // MaxNum has to be above 0 here, since a null buffer with MaxNum 0 is a valid way to ask
        // for the count.
        std::size_t MaxNum = 1;
        std::size_t NumAvailable = kHostCount;
        EXPECT_EQ(List.Read(List.Buffer, nullptr, &NumAvailable), kBadArgument);
        EXPECT_EQ(List.Read(List.Buffer, &MaxNum, nullptr), kBadArgument);
        EXPECT_EQ(List.Read(nullptr, &MaxNum, &NumAvailable), kBadArgument);
        // Checked after all three failed calls: whichever count pointer was valid in a call, the
        // value behind it must have survived.
        EXPECT_EQ(MaxNum, 1u);
        EXPECT_EQ(NumAvailable, kHostCount);
        const std::vector<unsigned char> Bytes(static_cast<unsigned char*>(List.Buffer),
                                               static_cast<unsigned char*>(List.Buffer) + List.Size);
        EXPECT_EQ(Bytes, std::vector<unsigned char>(List.Size, kSentinel));
    }
}

TEST_F(ListExportsTest, FiveDevicesInFourEntriesComeInSessionThenDeviceIdOrder)
{
    // Connected out of id order, as are 7 and 5 in session 2, so a list in order of connection
    // would fail the comparison below.
    for (const int DevId : {30, 10, 20})
        ASSERT_TRUE(m_Sim.ConnectInitialized(DevId));
    ASSERT_EQ(QEL_Stream_InitSession(2), 0);
    const auto Table = m_Sim.Services();
    for (const int DevId : {7, 5})
        ASSERT_EQ(QEL_Stream_ConnectSessionDevice(2, DevId, "127.0.0.1", Table.data(), Table.size(), 0), 0);
    // A successful connect does not mean that the device's peers are known yet, so both devices
    // are polled before their addresses and ports are compared.
    ASSERT_TRUE(qeltest::WaitUntil(
        [] { return QEL_Stream_GetSessionDeviceState(2, 7) == 0 && QEL_Stream_GetSessionDeviceState(2, 5) == 0; }));

    Listed Result{};
    // Five entries are allocated and four offered. Device 7 of session 2 falls off the end,
    // NumAvailable still reports 5, and the fifth entry is the guard that must stay untouched.
    const auto Entries = Devices(5, Result, 4);
    EXPECT_EQ(Result.Code, 0);
    EXPECT_EQ(Result.NumAvailable, 5u);
    EXPECT_EQ(Result.MaxNum, 4u);
    const int Expected[4][2] = {{1, 10}, {1, 20}, {1, 30}, {2, 5}};
    for (std::size_t Index = 0; Index < 4; ++Index)
    {
        SCOPED_TRACE(Index);
        const QEL_Stream_DeviceListEntry& Entry = Entries[Index];
        EXPECT_EQ(Entry.SesId, Expected[Index][0]);
        EXPECT_EQ(Entry.DevId, Expected[Index][1]);
        EXPECT_TRUE(HoldsText(Entry.CommandAddress, "127.0.0.1"));
        EXPECT_EQ(Entry.CommandPort, m_Sim.Simulator().CommandPort());
        EXPECT_TRUE(HoldsText(Entry.DataAddress, "127.0.0.1"));
        EXPECT_EQ(Entry.DataPort, m_Sim.Simulator().DataPort());
        EXPECT_EQ(Entry.NumSignals, 0u);
        // An export that cleared an entry or copied a whole structure over it would overwrite
        // these four bytes.
        EXPECT_TRUE(Untouched(Entry, 44, 4)) << "reserved bytes";
    }
    EXPECT_TRUE(Untouched(Entries[4]));

    // Three entries are offered for two sessions, so MaxNum has to come back lowered from 3 to 2
    // and the third entry stays as it was.
    const auto Listing = Sessions(3, Result);
    EXPECT_EQ(Result.NumAvailable, 2u);
    EXPECT_EQ(Result.MaxNum, 2u);
    EXPECT_EQ(Listing[0].SesId, 1);
    EXPECT_EQ(Listing[0].NumDevices, 3u);
    EXPECT_EQ(Listing[1].SesId, 2);
    EXPECT_EQ(Listing[1].NumDevices, 2u);
    EXPECT_TRUE(Untouched(Listing[0], 4, 4) && Untouched(Listing[1], 4, 4)) << "reserved bytes";
    EXPECT_TRUE(Untouched(Listing[2]));
}

TEST_F(ListExportsTest, SumsAddTheSignalsInIdOrderAndTheDevicesInIdOrder)
{
    ASSERT_TRUE(m_Sim.ConnectInitialized(1));
    ASSERT_TRUE(m_Sim.ConnectInitialized(2));
    // Added in falling id order; only the rising order gives this rounding.
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(kSession, 1, 2, "c", 0.3, false), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(kSession, 1, 1, "b", 0.2, false), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(kSession, 1, 0, "a", 0.1, false), 0);
    // Signal ids are counted per device, so id 0 exists on both devices. The signals list
    // therefore orders by device before signal.
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(kSession, 2, 0, "d", 0.7, false), 0);
    // Adding 0.1, 0.2 and 0.3 in this order gives 0.6000000000000001, while 0.3, 0.2 and 0.1 give
    // 0.6. The last bit tells the two orders apart.
    const double First = ((0.0 + 0.1) + 0.2) + 0.3;
    // Guards the test itself: if both orders rounded alike, the exact comparisons below would
    // prove nothing about the order.
    ASSERT_NE(First, ((0.0 + 0.3) + 0.2) + 0.1);

    Listed Result{};
    const auto Listing = Devices(2, Result);
    ASSERT_EQ(Result.MaxNum, 2u);
    EXPECT_EQ(Listing[0].NumSignals, 3u);
    // Compared exactly on purpose; a tolerance would accept the sum taken in the wrong order.
    EXPECT_EQ(Listing[0].SumSampleRateFreq, First);
    EXPECT_EQ(Listing[0].SumDataRate, 0.0);
    EXPECT_EQ(Listing[1].NumSignals, 1u);
    EXPECT_EQ(Listing[1].SumSampleRateFreq, 0.7);

    const auto Session = Sessions(1, Result);
    EXPECT_EQ(Session[0].NumSignals, 4u);
    // The session's sum runs through the devices in id order: 0.0, then device 1's sum, then 0.7
    // from device 2.
    EXPECT_EQ(Session[0].SumSampleRateFreq, (0.0 + First) + 0.7);
    EXPECT_EQ(Session[0].SumDataRate, 0.0);

    const auto Entries = Signals(4, Result);
    ASSERT_EQ(Result.MaxNum, 4u);
    const char* Paths[] = {"a", "b", "c", "d"};
    const double Rates[] = {0.1, 0.2, 0.3, 0.7};
    for (std::size_t Index = 0; Index < 4; ++Index)
    {
        SCOPED_TRACE(Index);
        // Indexes 0 to 2 are signals 0, 1 and 2 of device 1; index 3 is signal 0 of device 2.
        EXPECT_EQ(Entries[Index].DevId, Index < 3 ? 1 : 2);
        EXPECT_EQ(Entries[Index].SigId, Index < 3 ? static_cast<int>(Index) : 0);
        EXPECT_TRUE(HoldsText(Entries[Index].Path, Paths[Index]));
        EXPECT_EQ(Entries[Index].SampleRateFreq, Rates[Index]);
        // Not subscribed: no signal data, so no rate and no unit.
        EXPECT_EQ(Entries[Index].DataRate, 0.0);
        EXPECT_TRUE(HoldsText(Entries[Index].Unit, ""));
        EXPECT_TRUE(Untouched(Entries[Index], 140, 4)) << "reserved bytes";
    }
}

TEST_F(ListExportsTest, MeasuringDeviceListsItsInternalTimestampsSignalsFirstWithRatesAndUnits)
{
    ASSERT_EQ(QEL_Stream_EnableSessionUseDataRateGroups(kSession), 0);
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(kSession, kDevice, 0, "Connector1.Voltage", 1000.0, false), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, 1, "Connector2.Current"), 0);
    StartMeasuring();
    // Each rated signal's timestamps go to an internal signal: two of them, before the host's.
    ASSERT_TRUE(WaitForSignalData(4));

    Listed Result{};
    const auto Entries = Signals(5, Result);
    ASSERT_EQ(Result.MaxNum, 4u);
    // Rising id order puts the internal signals first, because their ids are negative: -2, -1, 0,
    // 1. They have no path, so the text is empty but still ends in a NUL.
    EXPECT_EQ(Entries[0].SigId, -2);
    EXPECT_EQ(Entries[1].SigId, -1);
    EXPECT_TRUE(HoldsText(Entries[0].Path, "") && HoldsText(Entries[1].Path, ""));
    EXPECT_EQ(Entries[2].SigId, 0);
    EXPECT_TRUE(HoldsText(Entries[2].Path, "Connector1.Voltage"));
    EXPECT_EQ(Entries[2].SampleRateFreq, 1000.0);
    // The requested rate comes back exactly as it was given, whereas the data rate follows from
    // what the stream reports and is compared with a tolerance.
    EXPECT_NEAR(Entries[2].DataRate, 1000.0, 1e-6);
    EXPECT_TRUE(HoldsText(Entries[2].Unit, "V"));
    EXPECT_EQ(Entries[3].SigId, 1);
    // No rate was requested for this signal, so SampleRateFreq is 0 although the device delivers
    // 100 values a second.
    EXPECT_EQ(Entries[3].SampleRateFreq, 0.0);
    EXPECT_NEAR(Entries[3].DataRate, 100.0, 1e-6);
    EXPECT_TRUE(HoldsText(Entries[3].Unit, "A"));
    EXPECT_TRUE(Untouched(Entries[4]));

    // The sums are rebuilt from the listed entries in list order, internal signals included. The
    // exact comparisons below hold because the device adds in that same order.
    double SumSampleRateFreq = 0.0;
    double SumDataRate = 0.0;
    for (std::size_t Index = 0; Index < 4; ++Index)
    {
        SumSampleRateFreq += Entries[Index].SampleRateFreq;
        SumDataRate += Entries[Index].DataRate;
    }
    const auto Device = Devices(1, Result);
    EXPECT_EQ(Device[0].NumSignals, 4u);
    EXPECT_EQ(Device[0].SumSampleRateFreq, SumSampleRateFreq);
    EXPECT_EQ(Device[0].SumDataRate, SumDataRate);
    const auto Session = Sessions(1, Result);
    EXPECT_EQ(Session[0].NumSignals, 4u);
    EXPECT_EQ(Session[0].SumDataRate, 0.0 + SumDataRate);
}

TEST_F(ListExportsTest, AStoppedDeviceListsNoSignals)
{
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, 0, "Connector1.Voltage"), 0);
    StartMeasuring();
    // The list must first hold the signal and its timestamps signal; otherwise an empty list after
    // the stop would not show that anything was removed.
    ASSERT_TRUE(WaitForSignalData(2));
    Stop();

    Listed Result{};
    // The stop removes the host's own signal along with the internal one. To measure again, the
    // host has to add its signals anew.
    EXPECT_EQ(Devices(1, Result)[0].NumSignals, 0u);
    EXPECT_EQ(Sessions(1, Result)[0].NumSignals, 0u);
    const auto None = Signals(1, Result);
    EXPECT_EQ(Result.NumAvailable, 0u);
    EXPECT_EQ(Result.MaxNum, 0u);
    EXPECT_TRUE(Untouched(None[0]));
}

TEST_F(ListExportsTest, PathsListCopiesAsManySlotsAsItLeavesAtMaxNumInStreamOrder)
{
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    auto Slots = Sentinels<PathSlot>(3);
    // One of three slots is offered: NumAvailable still reports both paths, and the second slot
    // must stay untouched.
    Listed Result = PathsInto(Slots, 1);
    EXPECT_EQ(Result.Code, 0);
    EXPECT_EQ(Result.NumAvailable, 2u);
    EXPECT_EQ(Result.MaxNum, 1u);
    EXPECT_STREQ(Slots[0], "Connector1.Voltage");
    EXPECT_TRUE(Untouched(Slots[1]));

    // The same slots are used again, now all three offered. MaxNum drops to 2, the number of paths
    // copied, and the third slot still holds the sentinel from the first fill.
    Result = PathsInto(Slots, 3);
    EXPECT_EQ(Result.MaxNum, 2u);
    EXPECT_STREQ(Slots[1], "Connector2.Current");
    EXPECT_TRUE(Untouched(Slots[2]));

    // The twin acts on session 0, which does not exist here.
    std::size_t MaxNum = 3;
    std::size_t NumAvailable = kHostCount;
    EXPECT_EQ(QEL_Stream_ReadDeviceSignalPathsList(kDevice, Slots.data(), &MaxNum, &NumAvailable), kUnknownId);
    EXPECT_EQ(NumAvailable, kHostCount);
}

TEST_F(ListExportsTest, PathsAnnouncedAgainAreListedOnceAndLeaveWithUnavailable)
{
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    devsim::Device& Simulator = m_Sim.Simulator();
    // Both paths are already listed from the connection, so none of the 50 messages may add an
    // entry.
    for (int Repeat = 0; Repeat < 50; ++Repeat)
        Simulator.SendMeta(0,
                           ParseJson(R"({"method":"available","params":["Connector1.Voltage","Connector2.Current"]})"));
    // The same new path twice in one message must also give a single entry.
    Simulator.SendMeta(0, ParseJson(R"({"method":"available","params":["Connector3.Extra","Connector3.Extra"]})"));
    Simulator.SendMeta(0, ParseJson(R"({"method":"unavailable","params":["Connector2.Current"]})"));
    // The stream keeps its order: once the path has left, every message before has been handled.
    auto Slots = Sentinels<PathSlot>(8);
    Listed Result{};
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        Result = PathsInto(Slots, Slots.size());
        for (std::size_t Index = 0; Index < Result.MaxNum; ++Index)
            if (std::string(Slots[Index]) == "Connector2.Current")
                return false;
        return Result.Code == 0;
    }));
    // Earlier polls may have written more slots.
    Slots = Sentinels<PathSlot>(8);
    // Eight slots are offered for two paths. A path kept twice would raise NumAvailable above 2.
    Result = PathsInto(Slots, Slots.size());
    EXPECT_EQ(Result.Code, 0);
    EXPECT_EQ(Result.NumAvailable, 2u);
    ASSERT_EQ(Result.MaxNum, 2u);
    EXPECT_STREQ(Slots[0], "Connector1.Voltage");
    EXPECT_STREQ(Slots[1], "Connector3.Extra");
    EXPECT_TRUE(Untouched(Slots[2]));
}

TEST_F(ListExportsTest, WithdrawnPathsLeaveTheRestInOrderAndComeBackAtTheEnd)
{
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    devsim::Device& Simulator = m_Sim.Simulator();
    Simulator.SendMeta(0, ParseJson(R"({"method":"available","params":["P0","P1","P2","P3","P4","P5","P6"]})"));
    // Leaves P2, P4 and P5. The names come in no particular order, and "Never" was not announced,
    // so it must be ignored without upsetting the others.
    Simulator.SendMeta(0, ParseJson(R"({"method":"unavailable","params":["P6","P1","Never","P3","P0"]})"));
    // P2 is still listed and keeps its place at the front; P1 and P0 return behind P5 in the order
    // of this message, followed by Last.
    Simulator.SendMeta(0, ParseJson(R"({"method":"available","params":["P1","P2","P0","Last"]})"));
    // The stream keeps its order: once the last path is listed, every message before has been handled.
    std::vector<std::string> Mine;
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        auto Slots = Sentinels<PathSlot>(16);
        const Listed Result = PathsInto(Slots, Slots.size());
        // The lambda runs once per poll, so the paths collected by the previous poll have to go
        // first.
        Mine.clear();
        // The code is tested before any slot is read: after a failed call MaxNum still says 16,
        // but the slots hold sentinel bytes without a NUL. The filter leaves out the two paths the
        // device announced on connecting.
        for (std::size_t Index = 0; Result.Code == 0 && Index < Result.MaxNum; ++Index)
            if (Slots[Index][0] == 'P' || std::string(Slots[Index]) == "Last")
                Mine.emplace_back(Slots[Index]);
        return !Mine.empty() && Mine.back() == "Last";
    }));
    EXPECT_EQ(Mine, (std::vector<std::string>{"P2", "P4", "P5", "P1", "P0", "Last"}));
}

TEST_F(ListExportsTest, PathsListOutsideInitializedWritesNeitherPathsNorCount)
{
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, 0, "Connector1.Voltage"), 0);
    StartMeasuring();
    struct Case
    {
        const char* Name;
        int DevId;
        int Code;
    };
    // The paths can be listed in the Initialized state, so a measuring device gives -4. Device 2
    // was never connected and gives -3.
    const Case Cases[] = {{"running", kDevice, kWrongState}, {"unknown device", kDevice + 1, kUnknownId}};
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        auto Slots = Sentinels<PathSlot>(2);
        const Listed Result = PathsInto(Slots, 2, kSession, Each.DevId);
        EXPECT_EQ(Result.Code, Each.Code);
        // A failed call does not set MaxNum to 0, so a host must look at the return code before it
        // reads any slot.
        EXPECT_EQ(Result.MaxNum, 2u);
        EXPECT_EQ(Result.NumAvailable, kHostCount);
        EXPECT_TRUE(Untouched(Slots[0]) && Untouched(Slots[1]));
    }
}

TEST_F(ListExportsTest, PlainListsWriteNoRecordsAndThePathsListWritesItsTwo)
{
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    // The capture starts after connecting, so the records of the connect calls stay out of the
    // comparison.
    const qeltest::CLogCapture Capture;
    std::size_t MaxNum = 0;
    std::size_t NumAvailable = 0;
    QEL_Stream_ReadSessionsList(nullptr, &MaxNum, &NumAvailable);
    QEL_Stream_ReadDevicesList(nullptr, &MaxNum, &NumAvailable);
    QEL_Stream_ReadSignalsList(nullptr, &MaxNum, &NumAvailable);
    QEL_Stream_ReadSessionDeviceSignalPathsList(kSession, kDevice, nullptr, &MaxNum, &NumAvailable);
    // This call fails and leaves NumAvailable alone. The variable still holds 2 from the call
    // before, which is why the last expected record shows RetCode -3 together with NumAvailable 2.
    QEL_Stream_ReadSessionDeviceSignalPathsList(kSession, kDevice + 1, nullptr, &MaxNum, &NumAvailable);

    std::vector<std::string> Records;
    // Other trace messages may be captured as well; rfind with position 0 keeps those that begin
    // with the prefix of the exports.
    for (const std::string& Message : Capture.Messages(Logger::TRACE))
        if (Message.rfind("QEL_Stream_", 0) == 0)
            Records.push_back(Message);
    const std::vector<std::string> Expected = {
        "QEL_Stream_ReadSessionDeviceSignalPathsList called... (SesId: 1 DevId: 1 MaxNum: 0)",
        "QEL_Stream_ReadSessionDeviceSignalPathsList RetCode: 0 NumAvailable: 2",
        "QEL_Stream_ReadSessionDeviceSignalPathsList called... (SesId: 1 DevId: 2 MaxNum: 0)",
        "QEL_Stream_ReadSessionDeviceSignalPathsList RetCode: -3 NumAvailable: 2",
    };
    EXPECT_EQ(Records, Expected);
}

TEST_F(ListExportsTest, DeviceWithoutDataObjectListsUnconnectedPeersAndItsSignals)
{
    // A device as a configuration file adds it: id 0, never connected, so no data object.
    Stream::CSystem& System = Stream::CSystem::Instance();
    const std::shared_ptr<Stream::CSession> Session = System.FindSession(kSession);
    ASSERT_NE(Session, nullptr);
    // Built and added through the core classes, because the connect export would give the device a
    // connection and with it a data object.
    auto Loaded = std::make_shared<Stream::CDevice>(Session.get(), System.NextAsyncIo());
    ASSERT_EQ(Session->AddDevice(Loaded), Stream::Ok);
    ASSERT_EQ(Loaded->AddSignal(0, "Connector1.Voltage", Stream::ValuesAndTimestamps, 0.0, Session->Options.Get()),
              Stream::Ok);

    Listed Result{};
    const auto Device = Devices(1, Result);
    ASSERT_EQ(Result.MaxNum, 1u);
    EXPECT_EQ(Device[0].DevId, 0);
    EXPECT_TRUE(HoldsText(Device[0].CommandAddress, "0.0.0.0"));
    EXPECT_EQ(Device[0].CommandPort, 0);
    EXPECT_TRUE(HoldsText(Device[0].DataAddress, "0.0.0.0"));
    EXPECT_EQ(Device[0].DataPort, 0);
    EXPECT_EQ(Device[0].NumSignals, 1u);

    const auto Signal = Signals(1, Result);
    ASSERT_EQ(Result.MaxNum, 1u);
    // The signal is listed although the device never connected. Its path is known from AddSignal,
    // while rate and unit would come from signal data it does not have.
    EXPECT_TRUE(HoldsText(Signal[0].Path, "Connector1.Voltage"));
    EXPECT_EQ(Signal[0].DataRate, 0.0);
    EXPECT_TRUE(HoldsText(Signal[0].Unit, ""));
}

// Under TSan: the worker adds and removes the internal timestamps signal and the signal data
// while the host lists; every list writes exactly the entries it reports.
TEST_F(ListExportsTest, ListsWhileADeviceStartsAndStopsWriteExactlyWhatTheyReport)
{
    ASSERT_EQ(QEL_Stream_EnableSessionUseDataRateGroups(kSession), 0);
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    std::atomic<bool> Done{false};
    // The thread counts deviations, and the test checks the total once after the join.
    std::atomic<int> Faults{0};
    std::thread Lister([&] {
        // More than the four signals that can exist at once, two from the host and two internal,
        // so a list is never cut and MaxNum must equal NumAvailable.
        constexpr std::size_t Capacity = 8;
        while (!Done.load())
        {
            Listed Result{};
            const auto Entries = Signals(Capacity, Result);
            bool Exact = Result.Code == 0 && Result.MaxNum == Result.NumAvailable && Result.MaxNum <= Capacity;
            // Entries below MaxNum must carry session id 1, which sentinel bytes cannot form;
            // entries from MaxNum on must be untouched in every byte.
            for (std::size_t Index = 0; Index < Capacity; ++Index)
                Exact = Exact && (Index < Result.MaxNum ? Entries[Index].SesId == kSession : Untouched(Entries[Index]));
            const auto Device = Devices(1, Result);
            // The device stays listed through every start and stop; its signal count moves between
            // 0 and 4.
            Exact = Exact && Result.Code == 0 && Result.MaxNum == 1 && Device[0].NumSignals <= 4;
            // The result is not checked. The call is here so that the sessions list also runs
            // against the changing device.
            Sessions(1, Result);
            auto Slots = Sentinels<PathSlot>(2);
            const Listed Paths = PathsInto(Slots, 2);
            // A non-zero code is expected whenever the device is not in Initialized. When the call
            // succeeds, both paths must have been written.
            Exact = Exact && (Paths.Code != 0 || (Paths.MaxNum == 2 && !Untouched(Slots[1])));
            if (!Exact)
                ++Faults;
        }
    });
    for (int Round = 0; Round < 3; ++Round)
    {
        // Both signals are added in every round, because the stop at the end of the previous round
        // removed them.
        ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(kSession, kDevice, 0, "Connector1.Voltage", 1000.0, false),
                  0);
        ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, 1, "Connector2.Current"), 0);
        StartMeasuring();
        Stop();
    }
    // The thread uses Done, Faults and the fixture by reference, so it must have ended before the
    // test returns. The join also makes the final count complete.
    Done = true;
    Lister.join();
    EXPECT_EQ(Faults.load(), 0);
}

class LongTextsTest : public ListExportsTest
{
protected:
    // Static, like LongPath, because both run while the arguments of the base constructor are
    // being made, before the fixture exists. The text is built on first use and shared afterwards.
    static const std::string& Long()
    {
        static const std::string Text = [] {
            std::string Made;
            // The letters repeat from 'a' to 'z', so a text cut at the wrong place ends in a
            // different letter. Character 127, at index 126, is 'w'.
            for (int Index = 0; Index < 200; ++Index)
                Made += static_cast<char>('a' + Index % 26);
            return Made;
        }();
        return Text;
    }

    static devsim::DeviceConfig LongPath()
    {
        devsim::DeviceConfig Config;
        devsim::SignalConfig Signal;
        Signal.Path = Long();
        Signal.Unit = Long();
        // Replaces the whole signal list, so the device announces this one path.
        Config.Signals = {Signal};
        return Config;
    }

    LongTextsTest() : ListExportsTest(LongPath()) {}
};

TEST_F(LongTextsTest, PathsAndUnitsOf200CharactersAreCutTo127)
{
    const std::string Cut = Long().substr(0, 127);
    ASSERT_TRUE(m_Sim.ConnectInitialized(kDevice));
    auto Slots = Sentinels<PathSlot>(1);
    ASSERT_EQ(PathsInto(Slots, 1).MaxNum, 1u);
    // The explicit length of 128 takes in the last byte of the slot. 127 characters and the NUL
    // fill it exactly, so a missing NUL would show.
    EXPECT_EQ(std::string(Slots[0], 128), Cut + '\0');

    // The signal is added by its whole path of 200 characters. The cut applies to what the lists
    // write, not to the path the device is asked for.
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, 0, Long().c_str()), 0);
    StartMeasuring();
    ASSERT_TRUE(WaitForSignalData(2));
    Listed Result{};
    // After the signal's internal timestamps signal.
    const auto Signal = Signals(2, Result);
    ASSERT_EQ(Signal[1].SigId, 0);
    EXPECT_EQ(std::string(Signal[1].Path, 128), Cut + '\0');
    EXPECT_EQ(std::string(Signal[1].Unit, 128), Cut + '\0');
}

// A device whose stream sends no "init" never opens its command connection.
class SilentDeviceTest : public ListExportsTest
{
protected:
    // Keeps the default signals and switches off the stream's meta messages. It is static because
    // it runs before the base class is constructed.
    static devsim::DeviceConfig Silent()
    {
        devsim::DeviceConfig Config = CSimulatedSession::DefaultConfig();
        Config.SendStreamMeta = false;
        return Config;
    }

    SilentDeviceTest() : ListExportsTest(Silent()) {}
};

TEST_F(SilentDeviceTest, CommandClientThatNeverConnectedListsNoPeer)
{
    // Connect is used instead of ConnectInitialized, since without "init" this device never
    // becomes initialized.
    ASSERT_EQ(m_Sim.Connect(kDevice), 0);
    Listed Result{};
    // The data connection is made even though the device stays silent. Its port in the list shows
    // that the peer is known, so the command fields can then be compared.
    ASSERT_TRUE(qeltest::WaitUntil([&] { return Devices(1, Result)[0].DataPort == m_Sim.Simulator().DataPort(); }));
    const auto Device = Devices(1, Result);
    EXPECT_TRUE(HoldsText(Device[0].CommandAddress, "0.0.0.0"));
    EXPECT_EQ(Device[0].CommandPort, 0);
    EXPECT_TRUE(HoldsText(Device[0].DataAddress, "127.0.0.1"));
}

TEST_F(SilentDeviceTest, PathsListInErrorWritesNeitherPathsNorCount)
{
    ASSERT_EQ(m_Sim.Connect(kDevice, 100), 0);
    // The missing "init" ends in Error, and the wait ensures that the list call meets that state
    // and not the one before it.
    ASSERT_TRUE(m_Sim.WaitForState(kDevice, Stream::Error));
    auto Slots = Sentinels<PathSlot>(1);
    const Listed Result = PathsInto(Slots, 1);
    // Error has a code of its own, -2, distinct from the -4 of a device that is measuring.
    EXPECT_EQ(Result.Code, kInError);
    EXPECT_EQ(Result.MaxNum, 1u);
    EXPECT_EQ(Result.NumAvailable, kHostCount);
    EXPECT_TRUE(Untouched(Slots[0]));
}
}  // namespace
