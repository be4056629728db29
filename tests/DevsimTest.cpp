// Checks the simulated device itself over loopback with plain sockets.
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <gtest/gtest.h>

#include "devsim/Device.h"
#include "support/LoopbackAddress.h"
#include "support/ParseJson.h"

namespace
{
using boost::asio::ip::tcp;
using qeltest::ParseJson;

struct Block
{
    std::uint32_t Type = 0;
    std::uint32_t Signal = 0;
    std::string Data;
};

std::uint32_t Word(const std::string& bytes, std::size_t offset)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word = (word << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return word;
}

class Client
{
public:
    explicit Client(unsigned short port, const std::string& address = "127.0.0.1") : m_Socket(m_Io)
    {
        m_Socket.connect(tcp::endpoint(boost::asio::ip::make_address_v4(address), port));
        timeval timeout{10, 0};  // a missing answer fails the read instead of hanging the test
        setsockopt(m_Socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }

    std::string Read(std::size_t size)
    {
        std::string bytes(size, '\0');
        boost::asio::read(m_Socket, boost::asio::buffer(bytes));
        return bytes;
    }

    // The error that ends a one-byte read; no error when a byte arrives.
    boost::system::error_code ReadError()
    {
        char byte = 0;
        boost::system::error_code error;
        m_Socket.read_some(boost::asio::buffer(&byte, 1), error);
        return error;
    }

    Block ReadBlock()
    {
        Block block;
        const std::uint32_t header = Word(Read(4), 0);
        block.Type = header >> 28;
        block.Signal = header & 0xFFFFF;
        std::uint32_t length = (header >> 20) & 0xFF;
        if (length == 0)
            length = Word(Read(4), 0);
        block.Data = Read(length);
        return block;
    }

    // Next meta information of that signal number; measurement blocks and others are skipped.
    Json::Value ReadMeta(std::uint32_t signal)
    {
        for (;;)
        {
            const Block block = ReadBlock();
            if (block.Type == devsim::MetaBlock && block.Signal == signal)
            {
                EXPECT_EQ(Word(block.Data, 0), devsim::JsonMetaType);
                return ParseJson(block.Data.substr(4));
            }
        }
    }

    Block ReadMeasurement(std::uint32_t signal)
    {
        for (;;)
        {
            Block block = ReadBlock();
            if (block.Type == devsim::MeasurementBlock && block.Signal == signal)
                return block;
        }
    }

    void Write(const std::string& bytes) { boost::asio::write(m_Socket, boost::asio::buffer(bytes)); }

    boost::beast::http::response<boost::beast::http::string_body> ReadResponse()
    {
        boost::beast::http::response<boost::beast::http::string_body> response;
        boost::beast::http::read(m_Socket, m_Buffer, response);
        return response;
    }

private:
    boost::asio::io_context m_Io;
    tcp::socket m_Socket;
    boost::beast::flat_buffer m_Buffer;
};

std::string Post(const std::string& path, const std::string& body)
{
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n"
           "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Rpc(int id, const std::string& method, const std::string& params)
{
    return "{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\",\"method\":\"" + method + "\",\"params\":" + params +
           "}\n";
}

Json::Value Command(devsim::Device& device, const std::string& body)
{
    Client client(device.CommandPort());
    client.Write(Post("/rpc", body));
    return ParseJson(client.ReadResponse().body());
}

devsim::DeviceConfig OneSignal(const devsim::SignalConfig& signal)
{
    devsim::DeviceConfig config;
    config.Signals.push_back(signal);
    config.Pace = devsim::Pacing::AsFastAsPossible;
    return config;
}

TEST(DevsimStream, ConnectSendsStreamMetaInformationAnnouncingTheCommandPort)
{
    devsim::SignalConfig signal;
    signal.Path = "ai/1";
    devsim::Device device(OneSignal(signal));
    Client data(device.DataPort());

    EXPECT_EQ(data.ReadMeta(0)["method"].asString(), "apiVersion");
    const Json::Value init = data.ReadMeta(0);
    EXPECT_EQ(init["method"].asString(), "init");
    EXPECT_EQ(init["params"]["streamId"].asString(), device.StreamId());
    const Json::Value& http = init["params"]["commandInterfaces"]["jsonrpc-http"];
    EXPECT_EQ(http["port"].asUInt(), device.CommandPort());
    EXPECT_EQ(http["httpPath"].asString(), "/rpc");
    EXPECT_EQ(init["params"]["supported"]["alive"].asDouble(), 1.0);
    const Json::Value available = data.ReadMeta(0);
    EXPECT_EQ(available["method"].asString(), "available");
    EXPECT_EQ(available["params"][0].asString(), "ai/1");
    EXPECT_EQ(data.ReadMeta(0)["method"].asString(), "time");
}

TEST(DevsimStream, SubscribeSendsSignalMetaThenBlocksAndUnsubscribeEndsThem)
{
    devsim::SignalConfig signal;
    signal.Path = "ai/1";
    signal.Rate = 1000;
    signal.Unit = "mV";
    devsim::Device device(OneSignal(signal));
    Client data(device.DataPort());
    ASSERT_TRUE(device.WaitForDataConnections(1));

    const Json::Value answer = Command(device, Rpc(7, device.StreamId() + ".subscribe", "[\"ai/1\",\"nope\"]"));
    EXPECT_EQ(answer["id"].asInt(), 7);
    EXPECT_EQ(answer["error"]["data"][0].asString(), "nope");
    const std::uint32_t number = device.SignalNumber("ai/1");
    ASSERT_NE(number, 0u);

    EXPECT_EQ(data.ReadMeta(number)["params"][0].asString(), "ai/1");
    const Json::Value rate = data.ReadMeta(number);
    EXPECT_EQ(rate["method"].asString(), "signalRate");
    EXPECT_EQ(rate["params"]["samples"].asUInt(), 1000u);
    EXPECT_EQ(rate["params"]["delta"]["seconds"].asUInt(), 1u);
    EXPECT_EQ(data.ReadMeta(number)["params"]["valueType"].asString(), "real64");
    EXPECT_EQ(data.ReadMeta(number)["method"].asString(), "time");
    EXPECT_EQ(data.ReadMeta(number)["params"]["unit"].asString(), "mV");
    EXPECT_EQ(data.ReadMeasurement(number).Data.size(), 10u * 8u);

    const Json::Value stopped = Command(device, Rpc(8, device.StreamId() + ".unsubscribe", "[\"ai/1\"]"));
    EXPECT_TRUE(stopped["result"].asBool());
    EXPECT_EQ(data.ReadMeta(number)["method"].asString(), "unsubscribe");
    EXPECT_TRUE(device.Subscribed().empty());
}

struct RecordCase
{
    devsim::ValueType Type;
    devsim::Pattern Layout;
    devsim::ByteOrder Order;
    double Value;
    std::string Expected;  // bytes of the first record (after the block header for "TB")
};

class DevsimRecords : public testing::TestWithParam<RecordCase>
{
};

TEST_P(DevsimRecords, FirstRecordHoldsTheValueInTheSignalsLayout)
{
    const RecordCase& record = GetParam();
    devsim::SignalConfig signal;
    signal.Path = "x";
    signal.Type = record.Type;
    signal.Layout = record.Layout;
    signal.Order = record.Order;
    signal.SamplesPerBlock = 2;
    const double value = record.Value;
    signal.Value = [value](std::uint64_t) { return value; };
    devsim::Device device(OneSignal(signal));
    Client data(device.DataPort());
    ASSERT_TRUE(device.WaitForDataConnections(1));
    Command(device, Rpc(1, device.StreamId() + ".subscribe", "[\"x\"]"));

    const Block block = data.ReadMeasurement(device.SignalNumber("x"));
    const bool timed = record.Layout != devsim::Pattern::V;
    const std::size_t valueSize = record.Expected.size();
    ASSERT_EQ(block.Data.size(),
              timed ? (record.Layout == devsim::Pattern::TV ? 2 * (8 + valueSize) : 8 + 2 * valueSize) : 2 * valueSize);
    EXPECT_EQ(block.Data.substr(timed ? 8 : 0, valueSize), record.Expected);
}

using devsim::ByteOrder;
using devsim::Pattern;
using devsim::ValueType;
INSTANTIATE_TEST_SUITE_P(
    AllTypes, DevsimRecords,
    testing::Values(
        RecordCase{ValueType::U32, Pattern::V, ByteOrder::Big, 256, std::string("\0\0\1\0", 4)},
        RecordCase{ValueType::U32, Pattern::V, ByteOrder::Little, 256, std::string("\0\1\0\0", 4)},
        RecordCase{ValueType::S32, Pattern::TV, ByteOrder::Big, -2, "\xFF\xFF\xFF\xFE"},
        RecordCase{ValueType::U64, Pattern::V, ByteOrder::Little, 4294967296.0, std::string("\1\0\0\0\0\0\0\0", 8)},
        RecordCase{ValueType::S64, Pattern::TB, ByteOrder::Big, -1, std::string(8, '\xFF')},
        RecordCase{ValueType::Real32, Pattern::V, ByteOrder::Big, 1.0, std::string("\x3F\x80\0\0", 4)},
        RecordCase{ValueType::Real64, Pattern::TV, ByteOrder::Big, 1.0, std::string("\x3F\xF0\0\0\0\0\0\0", 8)},
        RecordCase{ValueType::Real64, Pattern::V, ByteOrder::Little, 1.0, std::string("\0\0\xF0\x3F\0\0\0\0", 8)}),
    [](const testing::TestParamInfo<RecordCase>& info) {
        return std::string(devsim::ToText(info.param.Type)) + "_" + devsim::ToText(info.param.Layout) + "_" +
               devsim::ToText(info.param.Order) + "_" + std::to_string(info.index);
    });

std::uint64_t Fixed(const Json::Value& time)
{
    return (static_cast<std::uint64_t>(time["seconds"].asUInt()) << 32) | time["fraction"].asUInt();
}

std::uint64_t Word64(const std::string& bytes, std::size_t offset)
{
    return (static_cast<std::uint64_t>(Word(bytes, offset)) << 32) | Word(bytes, offset + 4);
}

TEST(DevsimStream, RecordTimesFollowTheAnnouncedStartAndRate)
{
    devsim::SignalConfig signal;
    signal.Path = "t";
    signal.Rate = 3.0;
    signal.Layout = devsim::Pattern::TV;
    signal.SamplesPerBlock = 4;
    devsim::Device device(OneSignal(signal));
    Client data(device.DataPort());
    ASSERT_TRUE(device.WaitForDataConnections(1));
    Command(device, Rpc(1, device.StreamId() + ".subscribe", "[\"t\"]"));
    const std::uint32_t number = device.SignalNumber("t");

    data.ReadMeta(number);
    const Json::Value rate = data.ReadMeta(number)["params"];
    data.ReadMeta(number);
    const std::uint64_t start = Fixed(data.ReadMeta(number)["params"]["stamp"]);
    const std::uint64_t delta = Fixed(rate["delta"]);
    const std::uint64_t samples = rate["samples"].asUInt();
    EXPECT_EQ(samples * 4294967296ULL / delta, 3u);
    const Block block = data.ReadMeasurement(number);
    ASSERT_EQ(block.Data.size(), 4u * 16u);
    for (std::uint64_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(Word64(block.Data, 16 * k), start + k * delta / samples) << k;
        double value = 0.0;
        const std::uint64_t bits = Word64(block.Data, 16 * k + 8);
        std::memcpy(&value, &bits, sizeof(value));
        EXPECT_EQ(value, static_cast<double>(k));
    }
}

TEST(DevsimStream, FastPacingServesEverySignalAlsoBeyondOneRoundsBudget)
{
    constexpr std::uint32_t Signals = 12;  // full blocks of more than 8 signals overflow one round
    devsim::DeviceConfig config;
    config.Pace = devsim::Pacing::AsFastAsPossible;
    std::string paths;
    for (std::uint32_t i = 0; i < Signals; ++i)
    {
        devsim::SignalConfig signal;
        signal.Path = "s" + std::to_string(i);
        signal.Rate = 1000000;
        signal.Type = devsim::ValueType::U32;
        config.Signals.push_back(signal);
        paths += (i == 0 ? "\"" : ",\"") + signal.Path + "\"";
    }
    devsim::Device device(config);
    Client data(device.DataPort());
    ASSERT_TRUE(device.WaitForDataConnections(1));
    Command(device, Rpc(1, device.StreamId() + ".subscribe", "[" + paths + "]"));

    std::vector<bool> served(Signals + 1, false);
    std::uint32_t missing = Signals;
    for (int block = 0; block < 20 * static_cast<int>(Signals) && missing > 0; ++block)
    {
        const Block next = data.ReadBlock();
        if (next.Type == devsim::MeasurementBlock && next.Signal <= Signals && !served[next.Signal])
        {
            served[next.Signal] = true;
            --missing;
        }
    }
    EXPECT_EQ(missing, 0u);
}

TEST(DevsimStream, CanFramesCarryTimeHeaderLengthAndData)
{
    devsim::SignalConfig signal;
    signal.Path = "can";
    signal.Type = devsim::ValueType::CanRaw;
    signal.CanDataLength = 12;
    signal.Value = [](std::uint64_t) { return 258.0; };
    devsim::Device device(OneSignal(signal));
    Client data(device.DataPort());
    ASSERT_TRUE(device.WaitForDataConnections(1));
    Command(device, Rpc(1, device.StreamId() + ".subscribe", "[\"can\"]"));
    const std::uint32_t number = device.SignalNumber("can");

    data.ReadMeta(number);
    const Json::Value format = data.ReadMeta(number)["params"];
    EXPECT_EQ(format["valueType"].asString(), "CanRaw");
    EXPECT_EQ(format["pattern"].asString(), "TV");
    const Block frame = data.ReadMeasurement(number);
    ASSERT_EQ(frame.Data.size(), 8u + 4u + 1u + 12u);
    EXPECT_EQ(Word(frame.Data, 8), 0u);
    EXPECT_EQ(frame.Data[12], 12);
    EXPECT_EQ(frame.Data.substr(13, 3), std::string("\x02\x01\0", 3));
}

TEST(DevsimCommands, RecordsTheRequestAsReceived)
{
    devsim::Device device;
    const std::string body = Rpc(3, device.StreamId() + ".rate", "0.05");
    const Json::Value answer = Command(device, body);
    EXPECT_EQ(answer["result"].asDouble(), 0.05);

    ASSERT_TRUE(device.WaitForRequests(1));
    const devsim::RecordedRequest request = device.Requests().at(0);
    EXPECT_EQ(request.Raw, Post("/rpc", body));
    EXPECT_EQ(request.RequestLine, "POST /rpc HTTP/1.1");
    EXPECT_EQ(request.Header("content-type"), "application/json");
    EXPECT_EQ(request.Body, body);
    EXPECT_EQ(request.RpcMethod(), device.StreamId() + ".rate");
}

TEST(DevsimCommands, ScriptedRepliesShapeTheResponse)
{
    devsim::Device device;
    devsim::CommandReply chunked = devsim::CommandReply::Error(-32601, "Method not found", Json::Value("d"));
    chunked.Chunked = true;
    chunked.PieceSize = 3;
    device.PushReply(chunked);
    device.PushReply(devsim::CommandReply::WithBody("<html>oops</html>", 500));

    Client client(device.CommandPort());
    client.Write(Post("/rpc", Rpc(1, "a.rate", "1")));
    const auto first = client.ReadResponse();
    EXPECT_TRUE(first.chunked());
    const Json::Value error = ParseJson(first.body());
    EXPECT_EQ(error["error"]["code"].asInt(), -32601);
    EXPECT_EQ(error["error"]["data"].asString(), "d");
    client.Write(Post("/rpc", Rpc(2, "a.rate", "1")));
    const auto second = client.ReadResponse();
    EXPECT_EQ(second.result_int(), 500u);
    EXPECT_EQ(second.body(), "<html>oops</html>");
}

TEST(DevsimCommands, LateAnswerInPiecesAndNoAnswerKeepTheConnection)
{
    devsim::Device device;
    device.PushReply(devsim::CommandReply::NoAnswer());
    devsim::CommandReply pieces;
    pieces.PieceSize = 1;
    pieces.PieceDelay = std::chrono::milliseconds(1);
    pieces.Delay = std::chrono::milliseconds(20);
    device.PushReply(pieces);

    Client client(device.CommandPort());
    client.Write(Post("/rpc", Rpc(1, device.StreamId() + ".rate", "2")));
    ASSERT_TRUE(device.WaitForRequests(1));
    client.Write(Post("/rpc", Rpc(2, device.StreamId() + ".rate", "3")));
    const Json::Value answer = ParseJson(client.ReadResponse().body());
    EXPECT_EQ(answer["id"].asInt(), 2);
    EXPECT_EQ(answer["result"].asDouble(), 3.0);
}

TEST(DevsimCommands, CloseAfterRequestEndsTheStream)
{
    devsim::Device device;
    device.PushReply(devsim::CommandReply::CloseAfterRequest());
    Client client(device.CommandPort());
    client.Write(Post("/rpc", Rpc(1, "a.rate", "1")));
    EXPECT_EQ(client.ReadError(), boost::asio::error::eof);
}

TEST(DevsimCommands, StandingReplyAnswersEveryUnscriptedRequestOfItsMethod)
{
    devsim::Device device;
    device.SetStandingReply(devsim::CommandReply::CloseAfterRequest());
    devsim::CommandReply raw = devsim::CommandReply::Raw("no http\r\n");
    raw.CloseAfterAnswer = true;
    device.PushReply(raw);
    for (int id = 1; id <= 3; ++id)
    {
        Client client(device.CommandPort());
        client.Write(Post("/rpc", Rpc(id, "a.rate", "1")));
        if (id == 1)
        {
            EXPECT_EQ(client.Read(9), "no http\r\n");
        }
        EXPECT_EQ(client.ReadError(), boost::asio::error::eof);
    }
    devsim::CommandReply onlyRate = devsim::CommandReply::NoAnswer();
    onlyRate.Method = ".rate";
    device.SetStandingReply(onlyRate);
    Client client(device.CommandPort());
    client.Write(Post("/rpc", Rpc(4, "a.unsubscribe", "null")));
    EXPECT_TRUE(client.ReadResponse().body().find("\"id\":4") != std::string::npos);
}

TEST(DevsimCommands, MalformedRequestIsRecordedAndAnsweredWithBadRequest)
{
    devsim::Device device;
    Client client(device.CommandPort());
    client.Write("POST /rpc HTTP/\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(client.ReadResponse().result_int(), 400u);
    ASSERT_TRUE(device.WaitForRequests(1));
    EXPECT_FALSE(device.Requests().at(0).ParseError.empty());
}

TEST(DevsimFaults, ResetDataConnectionsAbortsTheStream)
{
    devsim::DeviceConfig config;
    config.SendStreamMeta = false;
    devsim::Device device(config);
    Client data(device.DataPort());
    ASSERT_TRUE(device.WaitForDataConnections(1));
    device.ResetDataConnections();
    EXPECT_EQ(data.ReadError(), boost::asio::error::connection_reset);
}

TEST(DevsimFaults, RefusedDataPortRejectsConnectsUntilReopened)
{
    devsim::Device device;
    device.RefuseData(true);
    boost::asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), device.DataPort()), error);
    EXPECT_EQ(error, boost::asio::error::connection_refused);

    device.RefuseData(false);
    Client data(device.DataPort());
    EXPECT_EQ(data.ReadMeta(0)["method"].asString(), "apiVersion");
}

TEST(DevsimAddress, BothServersListenOnTheConfiguredAddress)
{
    devsim::DeviceConfig config;
    config.Address = qeltest::OwnLoopbackAddress();
    devsim::Device device(config);
    Client data(device.DataPort(), config.Address);
    EXPECT_EQ(data.ReadMeta(0)["method"].asString(), "apiVersion");
    Client command(device.CommandPort(), config.Address);
    command.Write(Post("/rpc", Rpc(7, device.StreamId() + ".subscribe", "[\"ai/0\"]")));
    EXPECT_EQ(ParseJson(command.ReadResponse().body())["id"].asInt(), 7);
}

TEST(DevsimAddress, PortTakenAtTheAddressFailsAtOnceNamingBoth)
{
    devsim::DeviceConfig config;
    config.Address = qeltest::OwnLoopbackAddress();
    const devsim::Device first(config);
    config.DataPort = first.DataPort();
    const std::string named = "cannot listen on " + config.Address + ":" + std::to_string(config.DataPort) + ": ";
    try
    {
        const devsim::Device second(config);
        FAIL() << "no error for " << named;
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ(std::string(error.what()).rfind(named, 0), 0u) << error.what();
    }
}

TEST(DevsimAddress, AddressThatIsNotIPv4IsRefused)
{
    devsim::DeviceConfig config;
    config.Address = "localhost";
    EXPECT_THROW(devsim::Device{config}, std::invalid_argument);
}

TEST(DevsimFaults, RawBytesFollowTheQueuedBlocksInOrder)
{
    devsim::DeviceConfig config;
    config.SendStreamMeta = false;
    devsim::Device device(config);
    Client data(device.DataPort());
    ASSERT_TRUE(device.WaitForDataConnections(1));
    const std::string oversized = devsim::EncodeBlockHeader(devsim::MeasurementBlock, 3, 40000);
    device.SendRaw(oversized.substr(0, 3));
    device.SendRaw(oversized.substr(3));
    device.SendMetaText(0, "{bad", 1);
    ASSERT_TRUE(device.WaitDataFlushed());
    EXPECT_EQ(data.Read(8), std::string("\x10\0\0\x03\0\0\x9C\x40", 8));
    const Block meta = data.ReadBlock();
    EXPECT_EQ(meta.Data.substr(4), "{bad");
}
}  // namespace
