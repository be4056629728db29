/*
 * Checks how service names turn into port strings and how a JSON description becomes an HTTP
 * connection object. CCommunicationServices looks names up in the given records, or in built-in
 * ones when there are none, and CConnectionObject::Create uses it for ports given as text. The
 * tests separate three outcomes: a value that is read, an empty string for one that is absent or
 * unresolved, and an exception for a description that cannot be used.
 */
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ParseJson.h"
#include "transport/CommunicationServices.h"
#include "transport/ConnectionObject.h"
#include "transport/HttpConnectionObject.h"

namespace
{
using qeltest::ParseJson;
using Stream::CCommunicationServices;
using Stream::CConnectionObject;
using Stream::Http::CHttpConnectionObject;

// A name shorter than the field is padded with zeros by strncpy; one that fills the field would be
// stored without a NUL.
QEL_Stream_Service Record(const char* Name, std::uint16_t Port)
{
    QEL_Stream_Service Service{};
    std::strncpy(Service.Name, Name, sizeof(Service.Name));
    Service.Port = Port;
    return Service;
}

// Any record replaces the built-in services as a whole, so http is no longer found next to a
// daqStream record. Of two records with the same name the first wins. An unknown name gives an
// empty string, while a record with port 0 gives "0".
TEST(CommunicationServicesTest, LooksUpNamesExactly)
{
    struct Case
    {
        std::vector<QEL_Stream_Service> Records;
        std::string Name;
        std::string Port;
    } Cases[] = {
        {{}, "daqStream", "7411"},
        {{}, "http", "80"},
        {{}, "DaqStream", ""},
        {{}, "daqStream ", ""},
        {{Record("daqStream", 9000)}, "daqStream", "9000"},
        {{Record("daqStream", 9000)}, "http", ""},
        {{Record("daqStream", 1000), Record("daqStream", 2000)}, "daqStream", "1000"},
        {{Record("zero", 0)}, "zero", "0"},
        {{Record("", 4711)}, "", "4711"},
        {{Record("fifteen-chars-x", 65535)}, "fifteen-chars-x", "65535"},
    };
    for (const Case& C : Cases)
    {
        const CCommunicationServices Services(C.Records.data(), C.Records.size());
        EXPECT_EQ(Services.GetPort(C.Name), C.Port) << "'" << C.Name << "'";
    }
}

TEST(CommunicationServicesTest, NameWithoutNulIsBoundedByItsField)
{
    QEL_Stream_Service Records[2] = {};
    // Fills the whole field and leaves no NUL, so the lookup has to stop at the field size of 16.
    // The second record keeps its zeroed port, and "0" shows that it was found.
    std::memset(Records[0].Name, 'a', sizeof(Records[0].Name));
    Records[0].Port = 1234;
    std::strcpy(Records[1].Name, "next");
    const CCommunicationServices Services(Records, 2);
    EXPECT_EQ(Services.GetPort(std::string(16, 'a')), "1234");
    EXPECT_EQ(Services.GetPort("next"), "0");
}

// The services object is a temporary that is gone before GetPort runs, so the port cannot depend
// on a reference to it. The cast throws if Create returns another kind of object.
std::string Port(const std::string& Description)
{
    const auto Object =
        CConnectionObject::Create(ParseJson("{\"jsonrpc-http\":" + Description + "}"), CCommunicationServices());
    return dynamic_cast<const CHttpConnectionObject&>(*Object).GetPort();
}

// Numbers are converted to an integer, so 8080.9 is cut to 8080 and true becomes 1. Text is only
// looked up as a service name, which is why "8080" in quotes gives no port.
TEST(ConnectionObjectTest, ReadsThePortAsNumberOrService)
{
    const std::pair<const char*, const char*> Cases[] = {
        {"{\"port\":8080}", "8080"},   {"{\"port\":8080.9}", "8080"},  {"{\"port\":true}", "1"},
        {"{\"port\":65535}", "65535"}, {"{\"port\":\"http\"}", "80"},  {"{\"port\":\"daqStream\"}", "7411"},
        {"{\"port\":\"8080\"}", ""},   {"{\"port\":\"unknown\"}", ""}, {"{}", ""},
        {"{\"port\":null}", ""},
    };
    for (const auto& [Description, Expected] : Cases)
        EXPECT_EQ(Port(Description), Expected) << Description;
}

TEST(ConnectionObjectTest, ReadsTheRequestLineFields)
{
    const auto Object = CConnectionObject::Create(
        ParseJson("{\"jsonrpc-http\":{\"httpVersion\":\"1.1\",\"httpMethod\":\"POST\",\"httpPath\":\"/rpc\","
                  "\"apiVersion\":2,\"port\":8080},\"other\":{}}"),
        CCommunicationServices());
    const auto& Http = dynamic_cast<const CHttpConnectionObject&>(*Object);
    EXPECT_EQ(Http.GetName(), "jsonrpc-http");
    EXPECT_EQ(Http.GetHttpVersion(), "1.1");
    EXPECT_EQ(Http.GetHttpPath(), "/rpc");
    EXPECT_EQ(Http.GetPort(), "8080");

    const auto Empty = CConnectionObject::Create(ParseJson("{\"jsonrpc-http\":{}}"), CCommunicationServices());
    EXPECT_EQ(dynamic_cast<const CHttpConnectionObject&>(*Empty).GetHttpVersion(), "");
}

// Ports must lie in 1 to 65535, and control characters in the path or version are refused because
// they could end or corrupt the request line. The parser turns the doubled backslash escapes into
// the real characters.
TEST(ConnectionObjectTest, RejectsWhatCannotReachTheWire)
{
    const char* const Unusable[] = {
        "{\"jsonrpc-http\":null}",
        "{\"other\":{\"port\":1}}",
        "{\"jsonrpc-http\":{\"port\":0}}",
        "{\"jsonrpc-http\":{\"port\":-1}}",
        "{\"jsonrpc-http\":{\"port\":65536}}",
        "{\"jsonrpc-http\":{\"httpPath\":\"/rpc\\r\\nX-Injected: 1\"}}",
        "{\"jsonrpc-http\":{\"httpPath\":\"/a\\u0000b\"}}",
        "{\"jsonrpc-http\":{\"httpVersion\":\"1.1\\n\"}}",
        "{\"jsonrpc-http\":{\"httpVersion\":\"1.1\\u007f\"}}",
    };
    for (const char* Text : Unusable)
    {
        try
        {
            CConnectionObject::Create(ParseJson(Text), CCommunicationServices());
            // Reached only if Create returns normally; without it an accepted description would
            // pass unnoticed.
            ADD_FAILURE() << "accepted " << Text;
        }
        catch (const std::runtime_error& Error)
        {
            EXPECT_STREQ(Error.what(), "Unknown or missing connection object") << Text;
        }
    }
}

// The messages are compared word for word, so a change of wording in the JSON library fails this
// test. A port of 1e20 already fails the conversion to Int, unlike 65536, which converts and is
// then refused by range.
TEST(ConnectionObjectTest, WrongTypesRaiseTheJsonLibraryErrors)
{
    const std::pair<const char*, const char*> Cases[] = {
        {"[1]", "in Json::Value::find(begin, end): requires objectValue or nullValue"},
        {"{\"jsonrpc-http\":\"text\"}", "in Json::Value::find(begin, end): requires objectValue or nullValue"},
        {"{\"jsonrpc-http\":{\"apiVersion\":\"2\"}}", "Value is not convertible to Int."},
        {"{\"jsonrpc-http\":{\"httpPath\":[1]}}", "Type is not convertible to string"},
        {"{\"jsonrpc-http\":{\"port\":{}}}", "Value is not convertible to Int."},
        {"{\"jsonrpc-http\":{\"port\":1e20}}", "double out of Int range"},
    };
    for (const auto& [Text, Message] : Cases)
    {
        try
        {
            CConnectionObject::Create(ParseJson(Text), CCommunicationServices());
            ADD_FAILURE() << "accepted " << Text;
        }
        catch (const std::exception& Error)
        {
            EXPECT_STREQ(Error.what(), Message) << Text;
        }
    }
}
}  // namespace
