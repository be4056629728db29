/*
 * Runs the simulated device: two listeners accept data and command connections, and each command
 * request is logged, matched with a scripted reply and turned into an answer for its session.
 * Requests without a scripted outcome go to the dispatcher, which works on the newest open data
 * session. Connection state belongs to the I/O thread; the mutex covers only the request log and
 * the reply script, through which other threads steer and observe the device.
 */
#include "Simulator.h"

#include <algorithm>

#include "CommandSession.h"
#include "DataSession.h"
#include "HttpResponse.h"
#include "devsim/Framing.h"

namespace devsim
{
namespace
{
// Compares the end of the method name, so one entry serves every stream id; an empty suffix
// matches all. The leading dot matters: "subscribe" also matches "x.unsubscribe", ".subscribe"
// does not.
bool MethodMatches(const std::string& method, const std::string& suffix)
{
    return suffix.empty() || (method.size() >= suffix.size() &&
                              method.compare(method.size() - suffix.size(), suffix.size(), suffix) == 0);
}

std::vector<std::string> PathsOf(const Json::Value& data)
{
    std::vector<std::string> paths;
    if (data.isArray())
        for (const auto& element : data)
            if (element.isString())
                paths.push_back(element.asString());
    return paths;
}
}  // namespace

// The dispatcher keeps a reference to m_Config, and the listeners read their address and ports
// from it, so it must be declared before them. The accept callbacks capture this, which ties the
// object to its address.
Simulator::Simulator(DeviceConfig config)
    : m_Work(m_Io.get_executor()), m_Config(std::move(config)), m_Dispatcher(m_Config),
      m_Commands(std::make_unique<Listener>(
          m_Io, m_Config.Address, m_Config.CommandPort,
          [this](boost::asio::ip::tcp::socket socket) { AcceptCommand(std::move(socket)); })),
      m_Data(
          std::make_unique<Listener>(m_Io, m_Config.Address, m_Config.DataPort,
                                     [this](boost::asio::ip::tcp::socket socket) { AcceptData(std::move(socket)); })),
      m_CommandPort(m_Commands->Port()), m_DataPort(m_Data->Port())
{
}

Simulator::~Simulator() = default;

// Listeners close first so that no new connection joins while the sessions are being closed.
// Releasing the work guard comes last and lets the I/O context's run return once its remaining
// handlers are done.
void Simulator::Shutdown()
{
    m_Commands->Close();
    m_Data->Close();
    CloseDataConnections();
    for (const auto& weak : m_CommandSessions)
        if (const auto session = weak.lock())
            session->Close();
    m_CommandSessions.clear();
    m_Work.reset();
}

void Simulator::SendToData(const std::string& bytes)
{
    for (const auto& session : m_DataSessions)
        session->Queue(bytes);
}

// True as well when there is no data session.
bool Simulator::DataFlushed() const
{
    return std::all_of(m_DataSessions.begin(), m_DataSessions.end(),
                       [](const auto& session) { return session->IsFlushed(); });
}

std::size_t Simulator::OpenDataConnections() const
{
    return static_cast<std::size_t>(std::count_if(m_DataSessions.begin(), m_DataSessions.end(),
                                                  [](const auto& session) { return session->IsOpen(); }));
}

// Closed sessions stay in the list until the next accept, hence the IsOpen test. The list owns the
// session, so the pointer must not be kept beyond the current I/O step.
DataSession* Simulator::NewestData() const
{
    for (auto session = m_DataSessions.rbegin(); session != m_DataSessions.rend(); ++session)
        if ((*session)->IsOpen())
            return session->get();
    return nullptr;
}

void Simulator::RefuseData(bool refuse)
{
    refuse ? m_Data->Close() : m_Data->Open();
}

void Simulator::CloseDataConnections()
{
    for (const auto& session : m_DataSessions)
        session->Close();
    m_DataSessions.clear();
}

void Simulator::ResetDataConnections()
{
    for (const auto& session : m_DataSessions)
        session->Reset();
    m_DataSessions.clear();
}

// Passing false calls Resume on every session, even if the device was not silent before.
void Simulator::SetSilent(bool silent)
{
    m_Settings.Silent = silent;
    if (!silent)
        for (const auto& session : m_DataSessions)
            session->Resume();
}

void Simulator::RefuseCommands(bool refuse)
{
    refuse ? m_Commands->Close() : m_Commands->Open();
}

void Simulator::PushReply(const CommandReply& reply)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_Replies.push_back(reply);
}

void Simulator::SetStandingReply(const CommandReply& reply)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_StandingReply = reply;
}

// Returns a copy, which the caller can read without the lock while further requests arrive.
std::vector<RecordedRequest> Simulator::Requests() const
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
}

// `count` is a total since construction, not a number of new requests. If it is already reached
// the call returns at once; false means the timeout passed first.
bool Simulator::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_RequestArrived.wait_for(lock, timeout, [this, count] { return m_Requests.size() >= count; });
}

void Simulator::AcceptData(boost::asio::ip::tcp::socket socket)
{
    // Dropped connections count too; returning destroys the socket, which closes it.
    ++m_AcceptedData;
    if (m_DropData)
        return;
    m_DataSessions.erase(std::remove_if(m_DataSessions.begin(), m_DataSessions.end(),
                                        [](const auto& session) { return !session->IsOpen(); }),
                         m_DataSessions.end());
    auto session = std::make_shared<DataSession>(std::move(socket), m_Config, m_Settings, m_CommandPort);
    m_DataSessions.push_back(session);
    session->Start();
}

void Simulator::AcceptCommand(boost::asio::ip::tcp::socket socket)
{
    ++m_AcceptedCommands;
    if (m_DropCommands)
        return;
    m_CommandSessions.erase(std::remove_if(m_CommandSessions.begin(), m_CommandSessions.end(),
                                           [](const auto& weak) { return weak.expired(); }),
                            m_CommandSessions.end());
    // Only a weak pointer is stored, so the session lives on through what Start leaves holding it,
    // and expired entries are removed at the next accept.
    auto session = std::make_shared<CommandSession>(
        std::move(socket), [this](const RecordedRequest& request) { return HandleRequest(request); });
    m_CommandSessions.push_back(session);
    session->Start();
}

CommandAnswer Simulator::HandleRequest(const RecordedRequest& request)
{
    // Recorded before any answer exists, so a client that has its answer finds the request in the
    // log.
    Record(request);
    CommandAnswer answer;
    // An unparsable request gets a 400 and uses up no scripted reply.
    if (!request.ParseError.empty())
    {
        answer.Bytes = BuildHttpResponse(400, "text/plain", "Bad Request", false, false);
        answer.CloseAfterWrite = true;
        return answer;
    }
    const CommandReply reply = TakeReply(request.RpcMethod());
    // Lets a scripted reply hide or falsify the outcome while the device still acts on the
    // request. The Device kind is left out because ReplyBytes already calls the dispatcher for it,
    // and the request would run twice.
    if (reply.Execute && reply.Type != CommandReply::Kind::Device)
        Execute(request, reply);
    answer.PieceSize = reply.PieceSize;
    answer.PieceDelay = reply.PieceDelay;
    answer.Delay = reply.Delay;
    answer.CloseAfterWrite = reply.CloseAfterAnswer;
    if (reply.Type == CommandReply::Kind::NoAnswer)
        answer.Do = CommandAnswer::Action::Nothing;
    else if (reply.Type == CommandReply::Kind::CloseAfterRequest)
        answer.Do = CommandAnswer::Action::Close;
    else
        answer.Bytes = ReplyBytes(request, reply);
    return answer;
}

// Takes the oldest matching entry, not simply the front one: with ".rate" and then ".subscribe"
// queued, a subscribe takes the second and leaves the first. The standing reply is used only when
// nothing queued matches, and it is not used up.
CommandReply Simulator::TakeReply(const std::string& method)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = std::find_if(m_Replies.begin(), m_Replies.end(), [&method](const CommandReply& reply) {
        return MethodMatches(method, reply.Method);
    });
    if (found == m_Replies.end())
        return MethodMatches(method, m_StandingReply.Method) ? m_StandingReply : CommandReply();
    CommandReply reply = *found;
    m_Replies.erase(found);
    return reply;
}

std::string Simulator::ReplyBytes(const RecordedRequest& request, const CommandReply& reply) const
{
    const bool keepAlive = request.KeepAlive;
    const Json::Value id = RpcDispatcher::IdOf(request);
    std::string body;
    switch (reply.Type)
    {
    // Sent as it stands, without an HTTP head, so status, chunking and keep-alive have no effect
    // here.
    case CommandReply::Kind::Raw:
        return reply.Body;
    case CommandReply::Kind::Body:
        body = reply.Body;
        break;
    case CommandReply::Kind::Result:
        body = WriteJson(RpcDispatcher::Result(id, reply.Result));
        break;
    case CommandReply::Kind::Error:
        body = WriteJson(RpcDispatcher::Error(id, reply.ErrorCode, reply.ErrorMessage, reply.ErrorData));
        break;
    default:
        // Only this branch checks the target; the scripted kinds above answer on any path.
        if (request.Target != m_Config.HttpPath)
            return BuildHttpResponse(404, "text/plain", "Not Found", reply.Chunked, keepAlive);
        body = WriteJson(m_Dispatcher.Answer(request, NewestData(), {}));
        break;
    }
    return BuildHttpResponse(reply.Status, "application/json", body, reply.Chunked, keepAlive);
}

void Simulator::Execute(const RecordedRequest& request, const CommandReply& reply) const
{
    // The response is discarded; only the effect on the stream counts. Paths listed in the error
    // data are skipped, so a scripted partial failure matches what is really subscribed.
    m_Dispatcher.Answer(request, NewestData(), PathsOf(reply.ErrorData));
}

void Simulator::Record(const RecordedRequest& request)
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.push_back(request);
    }
    // Notified after the lock is released, so a woken waiter can take the mutex without waiting
    // for this thread.
    m_RequestArrived.notify_all();
}
}  // namespace devsim
