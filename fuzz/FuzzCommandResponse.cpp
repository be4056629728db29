// Reads a JSON-RPC response body as the device does: parsed by the command client, then the
// members the device reads ("result", "error" with "code", "message" and "data"), type-checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/value.h>

#include "core/CommandResponse.h"
#include "transport/DeviceCommandClient.h"

namespace
{
void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string Body(reinterpret_cast<const char*>(Data), Size);
    Json::Value Response;
    std::string Errors;
    if (!Stream::Http::JsonRpc::CDeviceCommandClient::ParseResponse(Body, Response, Errors))
        return 0;
    Stream::CCommandResponse Answer;
    // The device drops what an unreadable response left.
    if (!Answer.Read(Response))
        return 0;
    // Only an error object carries a code, a message or refused paths, and every path is kept.
    Check(Answer.HasError || (!Answer.HasData && Answer.Code == 0 && Answer.Message.empty()));
    const Json::Value& Object = Response;
    Check(Answer.HasData ? Answer.Data.size() == Object["error"]["data"].size() : Answer.Data.empty());
    return 0;
}
