#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/writer.h>

#include "devsim/Device.h"
#include "support/IoThread.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "transport/DeviceCommandClient.h"

namespace
{
using namespace std::chrono_literals;
using qeltest::WaitUntil;
using Stream::Http::JsonRpc::CDeviceCommandClient;

std::string Compact(const Json::Value& Value)
{
    Json::StreamWriterBuilder Builder;
    Builder["indentation"] = "";
    return Json::writeString(Builder, Value);
}

class CommandRecorder : public Stream::CDeviceCommandClientInterface
{
public:
    int GetId() override { return 4; }
    void OnCommandConnect() override
    {
        Add("connect");
        std::function<void()> Action;
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            Action = m_ConnectAction;
        }
        if (Action)
            Action();
    }
    void OnCommandClosed() override { Add("closed"); }
    void OnCommandResponse(const Json::Value& Response) override
    {
        Add("response " + Compact(Response));
        if (ThrowOnResponse)
            throw std::runtime_error("device refused the response");
    }
    void OnCommandEof() override { Add("eof"); }
    void OnCommandFailed() override { Add("failed"); }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Events;
    }

    std::size_t Count(const std::string& Prefix) const
    {
        std::size_t Found = 0;
        for (const std::string& E : Events())
            Found += E.compare(0, Prefix.size(), Prefix) == 0 ? 1 : 0;
        return Found;
    }

    std::string LastResponse() const
    {
        for (const std::string& E : Events())
        {
            if (E.compare(0, 9, "response ") == 0)
                return E.substr(9);
        }
        return "";
    }

    // Runs on the worker thread whenever a connection is up.
    void SetConnectAction(std::function<void()> Action)
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_ConnectAction = std::move(Action);
    }

    // Set before connecting.
    bool ThrowOnResponse = false;

private:
    void Add(const std::string& E)
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Events.push_back(E);
    }

    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Events;
    std::function<void()> m_ConnectAction;
};

class CommandClientTest : public ::testing::Test
{
protected:
    void SetUp() override { Client = NewClient(); }

    void TearDown() override
    {
        Client->Close(false);
        Client->Close(true);
    }

    std::shared_ptr<CDeviceCommandClient> NewClient()
    {
        auto Made = std::make_shared<CDeviceCommandClient>(Io.Io(), &Recorder);
        Made->SetHttpPath("/rpc");
        Made->SetContentType("application/json");
        return Made;
    }

    // Every connection sends one request with this method and params.
    void SendOnConnect(const std::string& Method, const Json::Value& Params)
    {
        Recorder.SetConnectAction([this, Method, Params] {
            Json::Value Request;
            Request["method"] = Method;
            Request["params"] = Params;
            Client->Send(Request);
        });
    }

    void Connect() { Client->Connect("127.0.0.1", std::to_string(Device.CommandPort())); }

    void Close()
    {
        Client->Close(false);
        Client->Close(true);
    }

    // One command over a new connection, closed once the response or the failure is in.
    void Exchange(const std::string& Until)
    {
        const std::size_t Before = Recorder.Count(Until);
        Connect();
        ASSERT_TRUE(WaitUntil([&] { return Recorder.Count(Until) > Before; })) << "waiting for " << Until;
        Close();
    }

    qeltest::CLogCapture Log;
    devsim::Device Device;
    CommandRecorder Recorder;
    qeltest::CIoThread Io;
    std::shared_ptr<CDeviceCommandClient> Client;
};

std::string Expected(const std::string& Body)
{
    return "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

TEST_F(CommandClientTest, RequestsCarryExactBytesAndGrowingIds)
{
    SendOnConnect(Device.StreamId() + ".rate", 0.05);
    Exchange("response");
    Exchange("response");
    ASSERT_TRUE(Device.WaitForRequests(2));
    const auto Requests = Device.Requests();
    const std::string Method = Device.StreamId() + ".rate";
    EXPECT_EQ(Requests[0].Raw,
              Expected("{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"" + Method + "\",\"params\":0.05}\n"));
    EXPECT_EQ(Requests[1].Raw,
              Expected("{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"" + Method + "\",\"params\":0.05}\n"));
    const auto Records = Log.Starting("ReqContent=");
    ASSERT_EQ(Records.size(), 2u);
    EXPECT_EQ(Records[0].Message, "ReqContent=" + Requests[0].Body);
    EXPECT_EQ(Records[0].Severity, Logger::DEBUG);

    Client = NewClient();
    Exchange("response");
    ASSERT_TRUE(Device.WaitForRequests(3));
    EXPECT_EQ(Device.Requests()[2].Json["id"].asUInt(), 1u);
}

TEST_F(CommandClientTest, NullParamsAndEscapedTextAreWritten)
{
    SendOnConnect(Device.StreamId() + ".unsubscribe", Json::Value());
    Exchange("response");
    Json::Value Paths(Json::arrayValue);
    Paths.append("a \"quoted\" \\ path");
    Paths.append("line\nfeed");
    SendOnConnect(Device.StreamId() + ".subscribe", Paths);
    Exchange("response");
    ASSERT_TRUE(Device.WaitForRequests(2));
    const auto Requests = Device.Requests();
    EXPECT_EQ(Requests[0].Body,
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"" + Device.StreamId() + ".unsubscribe\",\"params\":null}\n");
    EXPECT_EQ(Requests[1].Body, "{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"" + Device.StreamId() +
                                    ".subscribe\",\"params\":[\"a \\\"quoted\\\" \\\\ path\",\"line\\nfeed\"]}\n");
}

struct ReplyCase
{
    const char* Name;
    devsim::CommandReply Reply;
    std::string Response;  // compact JSON handed to the device
};

devsim::CommandReply Shaped(std::function<void(devsim::CommandReply&)> Shape)
{
    devsim::CommandReply Reply;
    Reply.Type = devsim::CommandReply::Kind::Result;
    Reply.Result = 7;
    Shape(Reply);
    return Reply;
}

// The whole response as bytes, its body written a moment after the header.
devsim::CommandReply RawAfterHeader(const std::string& Header, const std::string& Body, bool CloseAfterAnswer)
{
    devsim::CommandReply Reply = devsim::CommandReply::Raw(Header + Body);
    Reply.PieceSize = Header.size();
    Reply.PieceDelay = std::chrono::milliseconds(20);
    Reply.CloseAfterAnswer = CloseAfterAnswer;
    return Reply;
}

std::vector<ReplyCase> ReplyCases()
{
    return {
        {"ContentLength", Shaped([](devsim::CommandReply&) {}), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":7}"},
        {"Chunked", Shaped([](devsim::CommandReply& R) { R.Chunked = true; }),
         "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":7}"},
        {"ChunkedInBytePieces", Shaped([](devsim::CommandReply& R) {
             R.Chunked = true;
             R.PieceSize = 1;
         }),
         "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":7}"},
        {"SplitOverManyWrites", Shaped([](devsim::CommandReply& R) {
             R.PieceSize = 3;
             R.PieceDelay = std::chrono::milliseconds(1);
         }),
         "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":7}"},
        {"LateAnswer", Shaped([](devsim::CommandReply& R) { R.Delay = std::chrono::milliseconds(300); }),
         "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":7}"},
        {"JsonRpcError", devsim::CommandReply::Error(-32601, "Method not found"),
         "{\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
        {"Status500WithJsonBody", devsim::CommandReply::WithBody("{\"error\":{\"code\":1}}", 500),
         "{\"error\":{\"code\":1}}"},
        {"NotAnObject", devsim::CommandReply::WithBody("[1,2]"), "[1,2]"},
        {"NoHeaderLinesEndsAtTheClose", RawAfterHeader("HTTP/1.1 200 OK\r\n\r\n", "{\"result\":true}", true),
         "{\"result\":true}"},
        {"NoLengthBodyAfterTheHeaderEndsAtTheClose",
         RawAfterHeader("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", "{\r\n\r\n\"result\":3}\n", true),
         "{\"result\":3}"},
        {"LowerCaseLengthBodyAfterTheHeader",
         RawAfterHeader("HTTP/1.1 200 OK\r\ncontent-length: 13\r\n\r\n", "{\"result\":4}\n", false), "{\"result\":4}"},
        {"MixedCaseLengthBodyWithBlankLines",
         RawAfterHeader("HTTP/1.1 200 OK\r\nContent-length: 18\r\n\r\n", "{\r\n\r\n\"result\":5\n\n}", false),
         "{\"result\":5}"},
    };
}

void PrintTo(const ReplyCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class CommandReplyTest : public CommandClientTest, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(CommandReplyTest, ResponseBodyReachesTheDevice)
{
    Device.PushReply(GetParam().Reply);
    SendOnConnect(Device.StreamId() + ".rate", 1);
    Exchange("response");
    EXPECT_EQ(Recorder.LastResponse(), GetParam().Response);
    EXPECT_EQ(Recorder.Events(), (std::vector<std::string>{"connect", "response " + GetParam().Response, "closed"}));
    EXPECT_EQ(Log.Starting("RPC response successfully parsed").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Replies, CommandReplyTest, ::testing::ValuesIn(ReplyCases()),
                         [](const ::testing::TestParamInfo<ReplyCase>& Info) { return Info.param.Name; });

TEST_F(CommandClientTest, BodyThatIsNotJsonIsOnlyTraced)
{
    Device.PushReply(devsim::CommandReply::WithBody("plain words, no json"));
    SendOnConnect(Device.StreamId() + ".rate", 1);
    Connect();
    ASSERT_TRUE(WaitUntil([&] { return !Log.Starting("RPC response failed to parse: ").empty(); }));
    Close();
    EXPECT_EQ(Recorder.Events(), (std::vector<std::string>{"connect", "closed"}));
    EXPECT_EQ(Log.Starting("RPC response failed to parse: ")[0].Severity, Logger::TRACE);
}

TEST_F(CommandClientTest, ExceptionOfTheDeviceStaysInTheHandler)
{
    Recorder.ThrowOnResponse = true;
    SendOnConnect(Device.StreamId() + ".rate", 1);
    Exchange("response");
    ASSERT_EQ(
        Log.Starting("Stream::Http::JsonRpc::CDeviceCommandClient::OnReceiveContent: Exception occurred: ").size(), 1u);
    Exchange("response");
    EXPECT_EQ(Recorder.Count("response"), 2u);
}

TEST_F(CommandClientTest, EndOfStreamAfterTheRequest)
{
    Device.PushReply(devsim::CommandReply::CloseAfterRequest());
    SendOnConnect(Device.StreamId() + ".rate", 1);
    Exchange("eof");
    EXPECT_EQ(Recorder.Events(), (std::vector<std::string>{"connect", "eof"}));
}

TEST_F(CommandClientTest, RefusedConnectionIsLoggedAndClosesNothingFurther)
{
    Device.RefuseCommands(true);
    Exchange("failed");
    EXPECT_EQ(Recorder.Events(), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(Log.Starting("HandleConnect FAILED: ").size(), 1u);
}

TEST_F(CommandClientTest, CloseOfANeverConnectedClientReportsOneClose)
{
    Close();
    EXPECT_EQ(Recorder.Events(), (std::vector<std::string>{"closed"}));
}

TEST_F(CommandClientTest, CloseAskedBeforeAReconnectLeavesTheNewConnection)
{
    Connect();
    ASSERT_TRUE(WaitUntil([&] { return Recorder.Count("connect") == 1; }));
    SendOnConnect(Device.StreamId() + ".rate", 1);
    Device.PushReply(Shaped([](devsim::CommandReply&) {}));
    Client->Close(false);
    Connect();
    ASSERT_TRUE(WaitUntil([&] { return Recorder.Count("response") == 1; }));
    EXPECT_EQ(Recorder.Events(), (std::vector<std::string>{"connect", "closed", "connect",
                                                           "response {\"id\":1,\"jsonrpc\":\"2.0\",\"result\":7}"}));
}

TEST_F(CommandClientTest, ReadAbortedByACloseQueuedWithTheNextConnectLeavesThatConnection)
{
    Device.PushReply(devsim::CommandReply::NoAnswer());
    SendOnConnect(Device.StreamId() + ".rate", 1);
    Connect();
    ASSERT_TRUE(Device.WaitForRequests(1));
    // The request is written and its read is pending.
    Io.Io()->Post([] {}, true);
    Device.PushReply(Shaped([](devsim::CommandReply&) {}));
    // The worker is held, so the close and the next connect are queued together: the close's
    // aborted read then completes behind the connect.
    std::atomic<bool> Held{true};
    Io.Io()->Post([&] { WaitUntil([&] { return !Held.load(); }); }, false);
    Client->Close(false);
    Connect();
    Held = false;
    ASSERT_TRUE(WaitUntil([&] { return Recorder.Count("response") == 1 || Recorder.Count("closed") == 2; }));
    EXPECT_EQ(Recorder.Events(), (std::vector<std::string>{"connect", "closed", "connect",
                                                           "response {\"id\":2,\"jsonrpc\":\"2.0\",\"result\":7}"}));
}

TEST_F(CommandClientTest, MalformedOrOversizedResponsesFailTheConnection)
{
    const std::string Ok = "HTTP/1.1 200 OK\r\n";
    std::string Headers;
    while (Headers.size() <= 64 * 1024)
        Headers += "X-Filler: 0123456789012345678901234567890123456789\r\n";
    const std::string Raw[] = {
        Ok + "Transfer-Encoding: chunked\r\n\r\nnot-hex\r\n",
        Ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n",
        Ok + "Content-Length: 99999999999\r\n\r\n",
        Ok + Headers + "\r\n",
    };
    SendOnConnect(Device.StreamId() + ".rate", 1);
    for (const std::string& Response : Raw)
    {
        Device.PushReply(devsim::CommandReply::Raw(Response));
        Exchange("failed");
    }
    EXPECT_EQ(Recorder.Count("failed"), 4u);
    EXPECT_EQ(Recorder.Count("response"), 0u);
    EXPECT_EQ(Log.Starting("HTTP response rejected: ").size(), 4u);
}

TEST_F(CommandClientTest, NothingOfAnEarlierResponseReachesTheNextConnection)
{
    devsim::CommandReply Partial =
        devsim::CommandReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"stale\":");
    Device.PushReply(Partial);
    SendOnConnect(Device.StreamId() + ".rate", 1);
    Connect();
    ASSERT_TRUE(Device.WaitForRequests(1));
    std::this_thread::sleep_for(50ms);
    Close();
    Device.PushReply(Shaped([](devsim::CommandReply&) {}));
    Exchange("response");
    EXPECT_EQ(Recorder.LastResponse(), "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":7}");
}
}  // namespace
