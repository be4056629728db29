#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devsim/Device.h"
#include "support/IoThread.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "transport/DeviceDataClient.h"

namespace
{
using namespace std::chrono_literals;
using qeltest::WaitUntil;

struct Event
{
    enum Kind
    {
        Meta,
        Data,
        Alive,
        Error
    };

    Kind Type;
    unsigned SignalNumber;
    std::string Bytes;
    int Code;

    bool operator==(const Event& Other) const
    {
        return Type == Other.Type && SignalNumber == Other.SignalNumber && Bytes == Other.Bytes && Code == Other.Code;
    }
};

std::ostream& operator<<(std::ostream& Out, const Event& E)
{
    return Out << "{" << E.Type << ", " << E.SignalNumber << ", " << E.Bytes.size() << " bytes, " << E.Code << "}";
}

Event MetaEvent(unsigned SignalNumber, const std::string& Bytes)
{
    return {Event::Meta, SignalNumber, Bytes, 0};
}

Event DataEvent(unsigned SignalNumber, const std::string& Bytes)
{
    return {Event::Data, SignalNumber, Bytes, 0};
}

const Event AliveEvent{Event::Alive, 0, "", 0};

class DataRecorder : public Stream::CDeviceDataClientInterface
{
public:
    int GetId() override { return 3; }
    void ProcessMetaInfo(unsigned int SignalNumber, const char* Data, unsigned int Size) override
    {
        Add(MetaEvent(SignalNumber, std::string(Data, Size)));
    }
    void ProcessMeasurementData(unsigned int SignalNumber, const char* Data, unsigned int Size) override
    {
        Add(DataEvent(SignalNumber, std::string(Data, Size)));
    }
    void OnAlive() override { Add(AliveEvent); }
    void ReportError(Stream::EError Code) override { Add({Event::Error, 0, "", Code}); }

    std::vector<Event> Events() const
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Events;
    }

    std::size_t Count(Event::Kind Type) const
    {
        std::size_t Found = 0;
        for (const Event& E : Events())
            Found += E.Type == Type ? 1 : 0;
        return Found;
    }

    std::vector<Event> Blocks() const
    {
        std::vector<Event> Found;
        for (const Event& E : Events())
        {
            if (E.Type == Event::Meta || E.Type == Event::Data)
                Found.push_back(E);
        }
        return Found;
    }

    // Runs on the worker thread after each event is recorded.
    void SetEventAction(std::function<void(const Event&)> Action)
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_EventAction = std::move(Action);
    }

private:
    void Add(const Event& E)
    {
        std::function<void(const Event&)> Action;
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_Events.push_back(E);
            Action = m_EventAction;
        }
        if (Action)
            Action(E);
    }

    mutable std::mutex m_Mutex;
    std::vector<Event> m_Events;
    std::function<void(const Event&)> m_EventAction;
};

// A device that sends only what a test writes.
devsim::DeviceConfig QuietDevice()
{
    devsim::DeviceConfig Config;
    Config.SendStreamMeta = false;
    Config.AliveInterval = 0;
    Config.TimeInterval = std::chrono::milliseconds(0);
    Config.FillInterval = std::chrono::milliseconds(0);
    return Config;
}

std::string Pattern(std::size_t Size, char Seed)
{
    std::string Data(Size, '\0');
    for (std::size_t Index = 0; Index < Size; ++Index)
        Data[Index] = static_cast<char>(Seed + Index * 13);
    return Data;
}

class DataClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Client = std::make_shared<Stream::CDeviceDataClient>(Io.Io(), &Recorder);
        Client->SetReceiveBufferSize(65536);
    }

    void TearDown() override
    {
        Client->Close(false);
        Client->Close(true);
    }

    void ConnectToDevice()
    {
        Client->Connect("127.0.0.1", std::to_string(Device.DataPort()));
        ASSERT_TRUE(Device.WaitForDataConnections(1));
    }

    // Writes the pieces one after the other, each flushed before the next.
    void SendInPieces(const std::vector<std::string>& Pieces)
    {
        for (const std::string& Piece : Pieces)
        {
            Device.SendRaw(Piece);
            ASSERT_TRUE(Device.WaitDataFlushed());
            std::this_thread::sleep_for(1ms);
        }
    }

    bool WaitForBlocks(std::size_t Count)
    {
        return WaitUntil([&] { return Recorder.Blocks().size() >= Count; });
    }

    qeltest::CLogCapture Log;
    devsim::Device Device{QuietDevice()};
    DataRecorder Recorder;
    qeltest::CIoThread Io;
    std::shared_ptr<Stream::CDeviceDataClient> Client;
};

TEST_F(DataClientTest, HeadersSplitAtEveryByteAreJoined)
{
    ConnectToDevice();
    const std::string Meta = devsim::EncodeBlock(devsim::MetaBlock, 5, "{\"m\":\"init\"}", devsim::HeaderForm::Short);
    const std::string Data =
        devsim::EncodeBlock(devsim::MeasurementBlock, 3, Pattern(1000, 'a'), devsim::HeaderForm::Extended);
    const std::string Stream = Meta + Data;
    std::vector<Event> Expected;
    // Every byte of the short header, then every byte of the extended one.
    std::vector<std::size_t> Splits = {1, 2, 3, 4};
    for (std::size_t Offset = 1; Offset <= 8; ++Offset)
        Splits.push_back(Meta.size() + Offset);
    for (const std::size_t Split : Splits)
    {
        SendInPieces({Stream.substr(0, Split), Stream.substr(Split)});
        Expected.push_back(MetaEvent(5, "{\"m\":\"init\"}"));
        Expected.push_back(DataEvent(3, Pattern(1000, 'a')));
        ASSERT_TRUE(WaitForBlocks(Expected.size())) << "split at " << Split;
    }
    EXPECT_EQ(Recorder.Blocks(), Expected);
    EXPECT_EQ(Recorder.Count(Event::Error), 0u);
}

TEST_F(DataClientTest, FullBufferBlocksAtSeveralOffsetsAreCompleted)
{
    ConnectToDevice();
    const std::string Full = Pattern(devsim::ReceiveBufferSize - 8, 'f');
    std::vector<Event> Expected;
    for (const std::size_t Prefix :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{255}, std::size_t{20000}})
    {
        std::string Bytes;
        if (Prefix > 0)
        {
            Bytes += devsim::EncodeBlock(devsim::MeasurementBlock, 2, Pattern(Prefix, 'p'));
            Expected.push_back(DataEvent(2, Pattern(Prefix, 'p')));
        }
        Bytes += devsim::EncodeBlock(devsim::MeasurementBlock, 9, Full, devsim::HeaderForm::Extended);
        Expected.push_back(DataEvent(9, Full));
        Device.SendRaw(Bytes);
    }
    ASSERT_TRUE(WaitForBlocks(Expected.size()));
    EXPECT_EQ(Recorder.Blocks(), Expected);
}

TEST_F(DataClientTest, SkipsOtherTypesAndKeepsFraming)
{
    ConnectToDevice();
    std::string Bytes;
    Bytes += devsim::EncodeBlock(0, 1, "zero");
    Bytes += devsim::EncodeBlock(devsim::MetaBlock, 0, "", devsim::HeaderForm::Extended);
    Bytes += devsim::EncodeBlock(3, 1, Pattern(300, 't'));
    Bytes += devsim::EncodeBlock(devsim::MeasurementBlock, 1048575, Pattern(10, 'e'), devsim::HeaderForm::Extended);
    Bytes += devsim::EncodeBlock(15, 2, "x");
    Bytes += devsim::EncodeBlock(devsim::MetaBlock, 4, "end");
    Device.SendRaw(Bytes);
    ASSERT_TRUE(WaitForBlocks(3));
    std::this_thread::sleep_for(20ms);
    const std::vector<Event> Expected = {MetaEvent(0, ""), DataEvent(1048575, Pattern(10, 'e')), MetaEvent(4, "end")};
    EXPECT_EQ(Recorder.Blocks(), Expected);
}

TEST_F(DataClientTest, EveryTenthReceiveIsASignOfLifeBeforeItsBlocks)
{
    ConnectToDevice();
    std::vector<Event> Expected;
    for (unsigned Index = 1; Index <= 25; ++Index)
    {
        // Each block waits for the one before: one receive completion per block.
        Device.SendRaw(devsim::EncodeBlock(devsim::MeasurementBlock, Index, "v"));
        if (Index % 10 == 0)
            Expected.push_back(AliveEvent);
        Expected.push_back(DataEvent(Index, "v"));
        ASSERT_TRUE(WaitForBlocks(Index));
    }
    EXPECT_EQ(Recorder.Events(), Expected);
}

TEST_F(DataClientTest, BlockTooBigForTheBufferIsReportedOnceAndEndsReceiving)
{
    ConnectToDevice();
    const std::string Oversize = devsim::EncodeBlockHeader(devsim::MeasurementBlock, 1, devsim::ReceiveBufferSize - 7,
                                                           devsim::HeaderForm::Extended);
    Device.SendRaw(devsim::EncodeBlock(devsim::MetaBlock, 0, "before") + Oversize + std::string(100, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return Recorder.Count(Event::Error) == 1; }));
    ASSERT_TRUE(Device.WaitForNoDataConnection());
    Client->Close(false);
    Client->Close(true);
    const std::vector<Event> Expected = {MetaEvent(0, "before"), {Event::Error, 0, "", Stream::SignalDataBlockTooBig}};
    EXPECT_EQ(Recorder.Events(), Expected);
}

TEST_F(DataClientTest, EndOfStreamIsReportedOnceAsDataClientError)
{
    ConnectToDevice();
    Device.CloseDataConnections();
    ASSERT_TRUE(WaitUntil([&] { return Recorder.Count(Event::Error) == 1; }));
    Client->Close(false);
    Client->Close(true);
    const std::vector<Event> Expected = {{Event::Error, 0, "", Stream::DataClientError}};
    EXPECT_EQ(Recorder.Events(), Expected);
    const auto Records = Log.Starting("Stream::CDeviceDataClient::OnError");
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Severity, Logger::ERROR);
}

TEST_F(DataClientTest, ClosedClientConnectsAgainUnderItsFirstInstance)
{
    ConnectToDevice();
    Client->Close(false);
    Client->Close(true);
    ASSERT_TRUE(Device.WaitForNoDataConnection());
    Device.RefuseData(true);
    Client->Connect("127.0.0.1", std::to_string(Device.DataPort()));
    ASSERT_TRUE(WaitUntil([&] { return Recorder.Count(Event::Error) == 1; }));
    Client->Close(false);
    Client->Close(true);
    EXPECT_EQ(Log.Starting("HandleConnect FAILED: ").at(0).Instance, "127.0.0.1:" + std::to_string(Device.DataPort()));
    EXPECT_EQ(Recorder.Count(Event::Error), 1u);
}

TEST_F(DataClientTest, CloseByTheOwnerIsOnlyLogged)
{
    ConnectToDevice();
    Client->Close(false);
    Client->Close(true);
    ASSERT_TRUE(Device.WaitForNoDataConnection());
    EXPECT_TRUE(Recorder.Events().empty());
    const auto Records = Log.Starting("Stream::CDeviceDataClient::OnError");
    ASSERT_EQ(Records.size(), 1u);
    EXPECT_EQ(Records[0].Severity, Logger::INFO);
}

TEST_F(DataClientTest, PeerIsKnownOnlyAfterConnectingAndKeptAfterClose)
{
    EXPECT_EQ(Client->GetIpAddress(), "0.0.0.0");
    EXPECT_EQ(Client->GetPort(), 0);
    ConnectToDevice();
    ASSERT_TRUE(WaitUntil([&] { return Client->GetPort() != 0; }));
    EXPECT_EQ(Client->GetIpAddress(), "127.0.0.1");
    EXPECT_EQ(Client->GetPort(), Device.DataPort());
    Client->Close(false);
    Client->Close(true);
    EXPECT_EQ(Client->GetIpAddress(), "127.0.0.1");
    EXPECT_EQ(Client->GetPort(), Device.DataPort());
}

TEST_F(DataClientTest, ConnectFailuresAreReportedOnce)
{
    Device.RefuseData(true);
    const std::string Ports[] = {std::to_string(Device.DataPort()), ""};
    for (const std::string& Port : Ports)
    {
        const auto Failing = std::make_shared<Stream::CDeviceDataClient>(Io.Io(), &Recorder);
        const std::size_t Before = Recorder.Count(Event::Error);
        Failing->Connect("127.0.0.1", Port);
        ASSERT_TRUE(WaitUntil([&] { return Recorder.Count(Event::Error) == Before + 1; })) << "port '" << Port << "'";
        Failing->Close(false);
        Failing->Close(true);
        EXPECT_EQ(Recorder.Count(Event::Error), Before + 1);
    }
    const auto Records = Log.Starting("HandleConnect FAILED: ");
    ASSERT_EQ(Records.size(), 2u);
    EXPECT_EQ(Records[0].Instance, "127.0.0.1:" + Ports[0]);
    EXPECT_EQ(Records[1].Instance, "127.0.0.1:");
    EXPECT_EQ(Records[0].Severity, Logger::ERROR);
    for (const Event& E : Recorder.Events())
        EXPECT_EQ(E.Code, Stream::DataClientError);
}
TEST_F(DataClientTest, CloseFromAReceiverKeepsTheBlocksOfThatReceive)
{
    Recorder.SetEventAction([this](const Event& E) {
        // What the device data object does after a failed handler; a wait here must not hang.
        if (E.Type == Event::Meta && E.Bytes == "fail")
        {
            Client->Close(false);
            Client->Close(true);
        }
    });
    ConnectToDevice();
    Device.SendRaw(devsim::EncodeBlock(devsim::MetaBlock, 0, "fail") +
                   devsim::EncodeBlock(devsim::MeasurementBlock, 1, "a") +
                   devsim::EncodeBlock(devsim::MetaBlock, 2, "b"));
    ASSERT_TRUE(Device.WaitForNoDataConnection());
    ASSERT_TRUE(WaitUntil([&] { return Log.Starting("Stream::CDeviceDataClient::OnError").size() == 1; }));
    const std::vector<Event> Expected = {MetaEvent(0, "fail"), DataEvent(1, "a"), MetaEvent(2, "b")};
    EXPECT_EQ(Recorder.Events(), Expected);
    EXPECT_EQ(Log.Starting("Stream::CDeviceDataClient::OnError")[0].Severity, Logger::INFO);
}
}  // namespace
