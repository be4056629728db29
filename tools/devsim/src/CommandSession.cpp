#include "CommandSession.h"

#include <algorithm>

#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <json/reader.h>

namespace devsim
{
namespace
{
Json::Value ParseJson(const std::string& text, bool& valid)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    valid = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return valid ? value : Json::Value();
}
}  // namespace

CommandSession::CommandSession(boost::asio::ip::tcp::socket socket, Handler handler)
    : m_Socket(std::move(socket)), m_Timer(m_Socket.get_executor()), m_Handler(std::move(handler))
{
}

void CommandSession::Start()
{
    ParseInput();
}

void CommandSession::Close()
{
    if (!m_Open)
        return;
    m_Open = false;
    m_Timer.cancel();
    boost::system::error_code ignored;
    m_Socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    m_Socket.close(ignored);
}

void CommandSession::StartRead()
{
    m_Socket.async_read_some(boost::asio::buffer(m_ReadBuffer),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                                 self->HandleRead(error, bytes);
                             });
}

void CommandSession::HandleRead(const boost::system::error_code& error, std::size_t bytes)
{
    if (error || !m_Open)
    {
        Close();
        return;
    }
    m_Input.append(m_ReadBuffer.data(), bytes);
    ParseInput();
}

// Feeds the unparsed input to the parser; reads more until a request is complete or malformed.
void CommandSession::ParseInput()
{
    namespace http = boost::beast::http;
    while (m_Open)
    {
        if (!m_Parser)
        {
            m_Parser.emplace();
            m_Parser->eager(true);
            m_Parsed = 0;
        }
        if (m_Parsed == m_Input.size())
        {
            StartRead();
            return;
        }
        boost::beast::error_code error;
        m_Parsed += m_Parser->put(boost::asio::buffer(m_Input.data() + m_Parsed, m_Input.size() - m_Parsed), error);
        if (error == http::error::need_more)
        {
            StartRead();
            return;
        }
        if (error)
        {
            RecordedRequest request;
            request.Raw = m_Input;
            request.ParseError = error.message();
            m_Input.clear();
            m_Parser.reset();
            m_KeepAlive = false;
            Answer(m_Handler(request));
            return;
        }
        if (m_Parser->is_done())
        {
            const RecordedRequest request = TakeRequest(m_Parsed);
            m_KeepAlive = request.KeepAlive;
            Answer(m_Handler(request));
            return;
        }
    }
}

RecordedRequest CommandSession::TakeRequest(std::size_t length)
{
    auto message = m_Parser->release();
    m_Parser.reset();
    RecordedRequest request;
    request.Raw = m_Input.substr(0, length);
    m_Input.erase(0, length);
    request.RequestLine = request.Raw.substr(0, std::min(request.Raw.find("\r\n"), request.Raw.find('\n')));
    request.Method = std::string(message.method_string());
    request.Target = std::string(message.target());
    for (const auto& field : message)
        request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.Body = message.body();
    request.KeepAlive = message.keep_alive();
    request.Json = ParseJson(request.Body, request.JsonValid);
    return request;
}

void CommandSession::Answer(CommandAnswer answer)
{
    m_Answer = std::move(answer);
    m_Written = 0;
    if (m_Answer.Do != CommandAnswer::Action::Write)
    {
        AfterAnswer();
        return;
    }
    if (m_Answer.Delay.count() <= 0)
    {
        WritePiece();
        return;
    }
    m_Timer.expires_after(m_Answer.Delay);
    m_Timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
        if (!error && self->m_Open)
            self->WritePiece();
    });
}

void CommandSession::WritePiece()
{
    const std::size_t left = m_Answer.Bytes.size() - m_Written;
    const std::size_t size = m_Answer.PieceSize != 0 ? std::min(m_Answer.PieceSize, left) : left;
    boost::asio::async_write(m_Socket, boost::asio::buffer(m_Answer.Bytes.data() + m_Written, size),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                                 self->HandleWrite(error, bytes);
                             });
}

void CommandSession::HandleWrite(const boost::system::error_code& error, std::size_t bytes)
{
    if (error || !m_Open)
    {
        Close();
        return;
    }
    m_Written += bytes;
    if (m_Written == m_Answer.Bytes.size())
    {
        AfterAnswer();
        return;
    }
    if (m_Answer.PieceDelay.count() <= 0)
    {
        WritePiece();
        return;
    }
    m_Timer.expires_after(m_Answer.PieceDelay);
    m_Timer.async_wait([self = shared_from_this()](const boost::system::error_code& timerError) {
        if (!timerError && self->m_Open)
            self->WritePiece();
    });
}

void CommandSession::AfterAnswer()
{
    const bool wrote = m_Answer.Do == CommandAnswer::Action::Write;
    if (m_Answer.Do == CommandAnswer::Action::Close || (wrote && (m_Answer.CloseAfterWrite || !m_KeepAlive)))
    {
        Close();
        return;
    }
    ParseInput();
}
}  // namespace devsim
