/*
 * Answers JSON-RPC requests for one stream. Answer checks in turn that the body parsed, that it
 * has a method, that the method belongs to this stream and that it is known, and the first failure
 * decides the error. Subscribe and unsubscribe then act on the data session passed in, while rate
 * needs none. Result and Error build the replies, which carry the request's id.
 */
#include "RpcDispatcher.h"

#include "DataSession.h"

namespace devsim
{
namespace
{
constexpr int ParseError = -32700;
constexpr int InvalidRequest = -32600;
constexpr int MethodNotFound = -32601;
constexpr int InvalidParams = -32602;
constexpr int ServerError = -32000;

// Paths of a params array; false when params is neither null nor an array of strings.
bool ReadPaths(const Json::Value& params, std::vector<std::string>& paths)
{
    // Missing params read as null and count as an empty list, so the session is still called, with
    // no paths.
    if (params.isNull())
        return true;
    if (!params.isArray())
        return false;
    for (const auto& element : params)
    {
        // Paths read before the bad element stay in the output, so callers must drop the list on
        // false, as both do.
        if (!element.isString())
            return false;
        paths.push_back(element.asString());
    }
    return true;
}

Json::Value ToArray(const std::vector<std::string>& paths)
{
    Json::Value array(Json::arrayValue);
    for (const auto& path : paths)
        array.append(path);
    return array;
}
}  // namespace

RpcDispatcher::RpcDispatcher(const DeviceConfig& config) : m_Config(config)
{
}

Json::Value RpcDispatcher::Answer(const RecordedRequest& request, DataSession* session,
                                  const std::vector<std::string>& skip) const
{
    const Json::Value id = IdOf(request);
    // A body that did not parse has no usable id, so the reply carries null.
    if (!request.JsonValid)
        return Error(Json::Value(), ParseError, "Parse error");
    if (!request.Json.isObject() || !request.Json["method"].isString())
        return Error(id, InvalidRequest, "Invalid Request");
    const std::string method = request.Json["method"].asString();
    const Json::Value& params = request.Json["params"];
    const std::string prefix = m_Config.StreamId + ".";
    // With the stream id "dev", "dev.subscribe" passes and leaves "subscribe". A method shorter
    // than the prefix compares unequal and is rejected, so the substr below stays in range.
    if (method.compare(0, prefix.size(), prefix) != 0)
        return Error(id, MethodNotFound, "Method not found");
    const std::string name = method.substr(prefix.size());
    // When rates are not supported, the name falls through to the next test and is reported as an
    // unknown method.
    if (name == "rate" && m_Config.RateSupported)
        return Rate(id, params);
    if (name != "subscribe" && name != "unsubscribe")
        return Error(id, MethodNotFound, "Method not found");
    // Checked after the name, so an unknown method gives the same error with or without a session.
    if (session == nullptr)
        return Error(id, ServerError, "No data stream");
    return name == "subscribe" ? Subscribe(id, params, *session, skip) : Unsubscribe(id, params, *session);
}

Json::Value RpcDispatcher::Subscribe(const Json::Value& id, const Json::Value& params, DataSession& session,
                                     const std::vector<std::string>& skip) const
{
    std::vector<std::string> paths;
    if (!ReadPaths(params, paths))
        return Error(id, InvalidParams, "Invalid params");
    // The session returns the paths it does not know. A single one turns the whole reply into an
    // error that lists them, even if other paths in the request were known.
    const auto unknown = session.Subscribe(paths, skip);
    if (!unknown.empty())
        return Error(id, ServerError, "Signal not available", ToArray(unknown));
    return Result(id, true);
}

Json::Value RpcDispatcher::Unsubscribe(const Json::Value& id, const Json::Value& params, DataSession& session) const
{
    std::vector<std::string> paths;
    if (!ReadPaths(params, paths))
        return Error(id, InvalidParams, "Invalid params");
    const auto missing = session.Unsubscribe(paths);
    if (!missing.empty())
        return Error(id, ServerError, "Signal not subscribed", ToArray(missing));
    return Result(id, true);
}

Json::Value RpcDispatcher::Rate(const Json::Value& id, const Json::Value& params) const
{
    // The negated comparison also rejects NaN, which a plain <= 0 test would let through.
    if (!params.isNumeric() || !(params.asDouble() > 0.0))
        return Error(id, InvalidParams, "Invalid params");
    // Echoes the requested rate as the result: 100 is answered with 100. Nothing is stored here.
    return Result(id, params);
}

Json::Value RpcDispatcher::Result(const Json::Value& id, const Json::Value& result)
{
    Json::Value response(Json::objectValue);
    response["jsonrpc"] = "2.0";
    response["id"] = id;
    response["result"] = result;
    return response;
}

Json::Value RpcDispatcher::Error(const Json::Value& id, int code, const std::string& message, const Json::Value& data)
{
    Json::Value error(Json::objectValue);
    error["code"] = code;
    error["message"] = message;
    // The data member appears only when the caller supplies it, such as the list of refused paths.
    if (!data.isNull())
        error["data"] = data;
    Json::Value response(Json::objectValue);
    response["jsonrpc"] = "2.0";
    response["id"] = id;
    response["error"] = error;
    return response;
}

// A request without an id, or one that is not an object, gives null instead of failing, so Answer
// can call this before any check.
Json::Value RpcDispatcher::IdOf(const RecordedRequest& request)
{
    return request.Json.isObject() ? request.Json["id"] : Json::Value();
}
}  // namespace devsim
