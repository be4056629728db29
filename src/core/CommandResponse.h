#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "base/Logger.h"

namespace Stream
{
// The members of a JSON-RPC response that the device reads, checked for their JSON types.
class CCommandResponse
{
public:
    // False when a member the device reads has a type it cannot read; the fields then hold only
    // what was read before it.
    bool Read(const Json::Value& Response);
    // DEBUG records of the error object.
    void LogErrorObject(Logger::SeverityLogger& Log) const;

    bool HasResult = false;
    bool HasError = false;
    bool HasData = false;
    int Code = 0;
    std::string Message;
    std::vector<std::string> Data;
};
}  // namespace Stream
