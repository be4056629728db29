#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "devsim/DeviceConfig.h"
#include "devsim/RecordedRequest.h"

namespace devsim
{
class DataSession;

// The device's JSON-RPC methods "<streamId>.subscribe", ".unsubscribe" and ".rate".
class RpcDispatcher
{
public:
    explicit RpcDispatcher(const DeviceConfig& config);

    // Carries out the request on the stream of `session` (null: no open stream) and returns the
    // response object; a subscribe leaves out the paths in `skip`.
    Json::Value Answer(const RecordedRequest& request, DataSession* session,
                       const std::vector<std::string>& skip) const;

    static Json::Value Result(const Json::Value& id, const Json::Value& result);
    static Json::Value Error(const Json::Value& id, int code, const std::string& message,
                             const Json::Value& data = Json::Value());
    static Json::Value IdOf(const RecordedRequest& request);

private:
    Json::Value Subscribe(const Json::Value& id, const Json::Value& params, DataSession& session,
                          const std::vector<std::string>& skip) const;
    Json::Value Unsubscribe(const Json::Value& id, const Json::Value& params, DataSession& session) const;
    Json::Value Rate(const Json::Value& id, const Json::Value& params) const;

    const DeviceConfig& m_Config;
};
}  // namespace devsim
