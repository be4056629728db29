#include "api/LoggingSetup.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <mutex>

#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/attributes/named_scope.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/utility/setup/filter_parser.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <boost/log/utility/setup/from_stream.hpp>

#include "base/ExceptionBarrier.h"
#include "base/Logger.h"
#include "platform/Platform.h"

namespace Logger
{
namespace
{
void RegisterSeverityFactories()
{
    static std::once_flag Registered;
    std::call_once(Registered, [] {
        boost::log::register_simple_filter_factory<severity_level, char>("Severity");
        boost::log::register_simple_formatter_factory<severity_level, char>("Severity");
    });
}

void AddGlobalAttributes()
{
    const boost::shared_ptr<boost::log::core> Core = boost::log::core::get();
    Core->add_global_attribute("TimeStamp", boost::log::attributes::local_clock());
    Core->add_global_attribute("ThreadID", boost::log::attributes::current_thread_id());
    Core->add_global_attribute("Scope", boost::log::attributes::named_scope());
}

std::string ToUpper(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char Character) { return static_cast<char>(std::toupper(Character)); });
    return Text;
}
}  // namespace

std::string GetIniFilePath()
{
    return Platform::IniPathFor(Platform::LibraryPath());
}

bool Configure(const std::string& IniPath)
{
    EnableRecords(false);
    RegisterSeverityFactories();
    std::ifstream Settings(IniPath);
    // Without the file the library's records stay behind its gate; the shared core is left alone.
    const auto Apply = [&] {
        if (!Settings.is_open())
            return true;
        boost::log::init_from_stream(Settings);
        EnableRecords(true);
        return true;
    };
    // Logging is not set up while its settings fail: the reason goes to the standard error. Boost.Log
    // adds the file's sinks only once all of them are built, so a rejected file has added none.
    const auto Reject = [&](const std::exception* Error) {
        if (Error == nullptr)
            throw;
        std::cerr << "QEL Stream: logging settings " << IniPath << " rejected, logging is off: " << Error->what()
                  << std::endl;
        return false;
    };
    if (!Stream::CatchException(Apply, Reject))
        return false;
    AddGlobalAttributes();
    return true;
}

void Shutdown()
{
    EnableRecords(false);
    boost::log::core::get()->remove_all_sinks();
}

void LogDebuggingEnvironment()
{
    const std::string Executable = ToUpper(Platform::ExecutableName());
    if (Executable == "VB6.EXE" || Platform::DebuggerPresent())
        QEL_LOG_GLOBAL(INFO) << "Debugging environment present (Executable name: " << Executable << ")";
}
}  // namespace Logger
