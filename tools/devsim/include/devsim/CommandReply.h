#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <json/value.h>

namespace devsim
{
// A scripted answer to one command request. Queued replies are used in order by the requests
// whose method ends with `Method` (any request when it is empty); without one the device answers.
struct CommandReply
{
    enum class Kind
    {
        Device,            // the device's own answer (still shaped by the fields below)
        Result,            // "result": `Result`
        Error,             // "error" with `ErrorCode`, `ErrorMessage` and, unless null, `ErrorData`
        Body,              // `Body` as the HTTP body, as it is (malformed JSON, a text page, ...)
        Raw,               // `Body` as the whole response, bytes as they are
        NoAnswer,          // read the request, answer nothing, keep the connection
        CloseAfterRequest  // read the request, then end the stream
    };

    Kind Type = Kind::Device;
    std::string Method;
    Json::Value Result = true;
    int ErrorCode = -32000;
    std::string ErrorMessage = "Error";
    Json::Value ErrorData;
    std::string Body;
    unsigned Status = 200;
    bool Chunked = false;
    std::size_t PieceSize = 0;  // write the response in pieces of this size; 0: one write
    std::chrono::milliseconds PieceDelay{0};
    std::chrono::milliseconds Delay{0};  // before the answer is written
    // The device also carries out the command (always for Kind::Device); a subscribe then skips the
    // paths listed in an "error" "data" array.
    bool Execute = false;
    // End the stream once the answer is written.
    bool CloseAfterAnswer = false;

    static CommandReply Error(int code, const std::string& message, const Json::Value& data = Json::Value());
    static CommandReply Raw(const std::string& bytes);
    static CommandReply WithBody(const std::string& body, unsigned status = 200);
    static CommandReply NoAnswer();
    static CommandReply CloseAfterRequest();
};
}  // namespace devsim
