/*
 * Builds a connection's HTTP settings from a JSON description. All reading and checking happens in
 * the constructor, which throws on unusable values, so the getters need no checks of their own.
 */
#include "transport/HttpConnectionObject.h"

#include <algorithm>
#include <stdexcept>

#include <boost/lexical_cast.hpp>

namespace Stream
{
namespace Http
{
namespace
{
const char* const kUnusable = "Unknown or missing connection object";

bool IsControl(char Character)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20 without
    // the cast, which would refuse UTF-8 text.
    const auto Code = static_cast<unsigned char>(Character);
    return Code < 0x20 || Code == 0x7F;
}
}  // namespace

CHttpConnectionObject::CHttpConnectionObject(const std::string& Name, const Json::Value& Description,
                                             const CCommunicationServices& Services)
    : CConnectionObject(Name), m_HttpVersion(ReadLineText(Description, "httpVersion")),
      m_HttpMethod(ReadText(Description, "httpMethod")), m_HttpPath(ReadLineText(Description, "httpPath")),
      m_ApiVersion(Description["apiVersion"].asInt())
{
    m_Port = ReadPort(Description["port"], Services);
}

std::string CHttpConnectionObject::ReadText(const Json::Value& Description, const char* Key)
{
    // A missing member reads as JSON null, which becomes an empty string and not an error.
    return Description[Key].asString();
}

// Text that goes on the request line: control characters would split or end it.
std::string CHttpConnectionObject::ReadLineText(const Json::Value& Description, const char* Key)
{
    std::string Text = ReadText(Description, Key);
    if (std::any_of(Text.begin(), Text.end(), IsControl))
        throw std::runtime_error(kUnusable);
    return Text;
}

std::string CHttpConnectionObject::ReadPort(const Json::Value& Port, const CCommunicationServices& Services)
{
    // No port gives an empty text; a string is left to the services to resolve, and only a number
    // is range-checked here.
    if (Port.isNull())
        return "";
    if (Port.isString())
        return Services.GetPort(Port.asString());
    const int Number = Port.asInt();
    if (Number < 1 || Number > 65535)
        throw std::runtime_error(kUnusable);
    return boost::lexical_cast<std::string>(Number);
}
}  // namespace Http
}  // namespace Stream
