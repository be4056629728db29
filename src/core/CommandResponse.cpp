#include "core/CommandResponse.h"

namespace Stream
{
namespace
{
bool IsText(const Json::Value& Value)
{
    return Value.isConvertibleTo(Json::stringValue);
}
}  // namespace

bool CCommandResponse::Read(const Json::Value& Response)
{
    if (Response.isNull())
        return true;
    if (!Response.isObject())
        return false;
    HasResult = !Response["result"].isNull();
    const Json::Value& ErrorObject = Response["error"];
    if (ErrorObject.isNull())
        return true;
    if (!ErrorObject.isObject())
        return false;
    HasError = true;
    const Json::Value& CodeValue = ErrorObject["code"];
    const Json::Value& MessageValue = ErrorObject["message"];
    if (!CodeValue.isConvertibleTo(Json::intValue) || !IsText(MessageValue))
        return false;
    Code = CodeValue.asInt();
    Message = MessageValue.asString();
    const Json::Value& DataValue = ErrorObject["data"];
    if (!DataValue.isArray())
        return true;
    for (const Json::Value& Element : DataValue)
    {
        if (!IsText(Element))
            return false;
        Data.push_back(Element.asString());
    }
    HasData = true;
    return true;
}

void CCommandResponse::LogErrorObject(Logger::SeverityLogger& Log) const
{
    QEL_LOG(Log, DEBUG) << "JSON-RPC error object received!";
    QEL_LOG(Log, DEBUG) << "Code: " << Code;
    QEL_LOG(Log, DEBUG) << "Message: " << Message;
    for (std::size_t Index = 0; Index < Data.size(); ++Index)
        QEL_LOG(Log, DEBUG) << "Data[" << Index << "]: " << Data[Index];
}
}  // namespace Stream
