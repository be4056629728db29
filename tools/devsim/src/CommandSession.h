#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "CommandAnswer.h"
#include "devsim/RecordedRequest.h"

namespace devsim
{
// One command connection: parses HTTP requests with Beast's parser and writes the answers the
// handler decides on. Used on the I/O thread only.
class CommandSession : public std::enable_shared_from_this<CommandSession>
{
public:
    using Handler = std::function<CommandAnswer(const RecordedRequest&)>;

    CommandSession(boost::asio::ip::tcp::socket socket, Handler handler);

    void Start();
    void Close();

private:
    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

    void StartRead();
    void HandleRead(const boost::system::error_code& error, std::size_t bytes);
    void ParseInput();
    RecordedRequest TakeRequest(std::size_t length);
    void Answer(CommandAnswer answer);
    void WritePiece();
    void HandleWrite(const boost::system::error_code& error, std::size_t bytes);
    void AfterAnswer();

    boost::asio::ip::tcp::socket m_Socket;
    boost::asio::steady_timer m_Timer;
    Handler m_Handler;
    std::array<char, 4096> m_ReadBuffer;
    std::string m_Input;             // received bytes not yet taken by a complete request
    std::optional<Parser> m_Parser;  // parser of the request in progress
    std::size_t m_Parsed = 0;        // bytes of m_Input the parser has taken
    CommandAnswer m_Answer;          // answer being written
    std::size_t m_Written = 0;
    bool m_KeepAlive = true;
    bool m_Open = true;
};
}  // namespace devsim
