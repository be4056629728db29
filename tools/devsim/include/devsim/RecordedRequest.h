#pragma once

#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

namespace devsim
{
// One command request as the device received it.
struct RecordedRequest
{
    std::string Raw;          // the request's bytes: line, headers and body
    std::string RequestLine;  // without its CRLF
    std::string Method;
    std::string Target;
    std::vector<std::pair<std::string, std::string>> Headers;  // in arrival order
    std::string Body;
    bool KeepAlive = false;  // the connection stays open after the answer
    Json::Value Json;        // null unless the body is JSON
    bool JsonValid = false;
    std::string ParseError;  // the HTTP parser's message when the request was malformed

    // Value of the first header of that name (letter case ignored); "" when absent.
    std::string Header(const std::string& name) const;
    // "method" of the JSON-RPC request; "" when absent.
    std::string RpcMethod() const;
};
}  // namespace devsim
