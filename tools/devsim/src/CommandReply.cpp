#include "devsim/CommandReply.h"

namespace devsim
{
CommandReply CommandReply::Error(int code, const std::string& message, const Json::Value& data)
{
    CommandReply reply;
    reply.Type = Kind::Error;
    reply.ErrorCode = code;
    reply.ErrorMessage = message;
    reply.ErrorData = data;
    return reply;
}

CommandReply CommandReply::Raw(const std::string& bytes)
{
    CommandReply reply;
    reply.Type = Kind::Raw;
    reply.Body = bytes;
    return reply;
}

CommandReply CommandReply::WithBody(const std::string& body, unsigned status)
{
    CommandReply reply;
    reply.Type = Kind::Body;
    reply.Body = body;
    reply.Status = status;
    return reply;
}

CommandReply CommandReply::NoAnswer()
{
    CommandReply reply;
    reply.Type = Kind::NoAnswer;
    return reply;
}

CommandReply CommandReply::CloseAfterRequest()
{
    CommandReply reply;
    reply.Type = Kind::CloseAfterRequest;
    return reply;
}
}  // namespace devsim
