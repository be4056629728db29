// Reads arbitrary text as a configuration file, the way QEL_Stream_Load does before it applies
// anything, and checks that what was read saves to a file that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/value.h>

#include "api/ConfigFile.h"
#include "api/Session.h"
#include "api/System.h"
#include "base/ExceptionBarrier.h"

namespace
{
void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

// The set-up of Root, or nothing when the reader refuses it (a bad file).
bool ReadSetUp(const Json::Value& Root, Stream::CSystem::SetUp& Read)
{
    Logger::SeverityLogger Log;
    return Stream::CatchAndLog(
        Log, Stream::ExceptionRecord{"FuzzConfigLoad"},
        [&] {
            Read = Stream::CSystem::Instance().ReadSetUp(Root);
            return true;
        },
        [] { return false; });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string Errors;
    const auto Root = Stream::CConfigFile::Parse(std::string(reinterpret_cast<const char*>(Data), Size), Errors);
    Stream::CSystem::SetUp Read;
    if (!Root || !ReadSetUp(*Root, Read))
        return 0;
    // Whatever was read writes a file that reads back with the same sessions.
    Json::Value Saved(Json::objectValue);
    Read.Options.ToJson(Saved);
    Json::Value& Sessions = Saved["Sessions"] = Json::Value(Json::arrayValue);
    for (const auto& Entry : Read.Sessions)
        Sessions.append(Entry.second->ToJson());
    const auto Again = Stream::CConfigFile::Parse(Stream::CConfigFile::Format(Saved), Errors);
    Check(Again.has_value());
    Stream::CSystem::SetUp ReadAgain;
    Check(ReadSetUp(*Again, ReadAgain));
    Check(ReadAgain.Sessions.size() == Read.Sessions.size());
    return 0;
}
