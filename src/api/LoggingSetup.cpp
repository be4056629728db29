#include "api/LoggingSetup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/attributes/named_scope.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/utility/setup/filter_parser.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <boost/log/utility/setup/from_settings.hpp>
#include <boost/log/utility/setup/settings_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/ExceptionBarrier.h"
#include "base/Logger.h"
#include "platform/Platform.h"

namespace Logger
{
namespace
{
// What an applied settings file changed in the core it shares with the host, for Shutdown.
struct AppliedSettings
{
    bool AddedSinks = false;
    bool SetCore = false;
    // The core's switch before the file's Core section set it.
    bool EnabledBefore = true;
};

std::mutex g_AppliedMutex;
AppliedSettings g_Applied;

// Process-wide and never taken back: registered only for a settings file.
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

// A text file sink opens its file on its first record: an existing file that is not a regular
// one (a FIFO without a reader, a directory) would block or fail every logging call.
void CheckSinkFiles(const boost::log::settings& Settings)
{
    const boost::optional<const boost::property_tree::ptree&> Sinks =
        Settings.property_tree().get_child_optional("Sinks");
    if (!Sinks)
        return;
    for (const auto& Sink : *Sinks)
    {
        const boost::optional<std::string> Destination = Sink.second.get_optional<std::string>("Destination");
        const boost::optional<std::string> FileName = Sink.second.get_optional<std::string>("FileName");
        if (Destination != std::string("TextFile") || !FileName)
            continue;
        std::error_code Error;
        const std::filesystem::file_status Status = std::filesystem::status(*FileName, Error);
        if (std::filesystem::exists(Status) && !std::filesystem::is_regular_file(Status))
            throw std::runtime_error("FileName \"" + *FileName + "\" is not a regular file");
    }
}

// Boost.Log applies the Core section before it builds the sinks, and a sink that fails leaves it
// applied. Its filter is parsed here first: a file that fails after this has applied its Core
// section, one that fails before has applied nothing.
void CheckCoreFilter(const boost::log::settings& Settings)
{
    if (const boost::optional<std::string> Filter = Settings["Core"]["Filter"].get())
        boost::log::parse_filter(*Filter);
}

// Puts back what a Core section set: the switch as it was, no filter.
void UndoCore(const AppliedSettings& Applied)
{
    if (!Applied.SetCore)
        return;
    const boost::shared_ptr<boost::log::core> Core = boost::log::core::get();
    Core->reset_filter();
    Core->set_logging_enabled(Applied.EnabledBefore);
}

// Applies the settings text; Applied says what it changed, also when it throws.
void ApplySettings(const std::string& Text, AppliedSettings& Applied)
{
    std::istringstream Stream(Text);
    const boost::log::settings Settings = boost::log::parse_settings(Stream);
    CheckSinkFiles(Settings);
    CheckCoreFilter(Settings);
    Applied.SetCore = Settings.has_section("Core");
    Applied.EnabledBefore = boost::log::core::get()->get_logging_enabled();
    boost::log::init_from_settings(Settings);
    Applied.AddedSinks = Settings.has_section("Sinks");
}

// Adds what a later file changed to what an earlier one did; the switch stays the earliest.
void Merge(const AppliedSettings& Later)
{
    g_Applied.AddedSinks = g_Applied.AddedSinks || Later.AddedSinks;
    if (!g_Applied.SetCore)
    {
        g_Applied.SetCore = Later.SetCore;
        g_Applied.EnabledBefore = Later.EnabledBefore;
    }
}
}  // namespace

std::string GetIniFilePath()
{
    return Platform::IniPathFor(Platform::LibraryPath());
}

bool Configure(const std::string& IniPath)
{
    EnableRecords(false);
    // Read without blocking on what the path names; without the file the shared core is left alone.
    const std::optional<std::string> Text = Platform::ReadRegularFile(IniPath);
    if (Text)
    {
        RegisterSeverityFactories();
        const std::lock_guard<std::mutex> Lock(g_AppliedMutex);
        AppliedSettings Applied;
        const auto Apply = [&] {
            ApplySettings(*Text, Applied);
            Merge(Applied);
            EnableRecords(true);
            return true;
        };
        // A rejected file leaves logging off: the reason goes to the standard error. Boost.Log adds
        // the file's sinks only once all of them are built, so a rejected file has added none.
        const auto Reject = [&](const std::exception* Error) {
            UndoCore(Applied);
            if (Error == nullptr)
                throw;
            std::cerr << "QEL Stream: logging settings " << IniPath << " rejected, logging is off: " << Error->what()
                      << std::endl;
            return false;
        };
        if (!Stream::CatchException(Apply, Reject))
            return false;
    }
    AddGlobalAttributes();
    return true;
}

void Shutdown()
{
    EnableRecords(false);
    const std::lock_guard<std::mutex> Lock(g_AppliedMutex);
    if (g_Applied.AddedSinks)
        boost::log::core::get()->remove_all_sinks();
    UndoCore(g_Applied);
    g_Applied = AppliedSettings();
}

void LogDebuggingEnvironment()
{
    const std::string Executable = ToUpper(Platform::ExecutableName());
    if (Executable == "VB6.EXE" || Platform::DebuggerPresent())
        QEL_LOG_GLOBAL(INFO) << "Debugging environment present (Executable name: " << Executable << ")";
}
}  // namespace Logger
