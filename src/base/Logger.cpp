/*
 * Holds the process-wide gate for log records, the stream operators of the severity levels and the
 * storage of the global logger. The gate is one atomic flag that SeverityLogger reads at each
 * open_record, so a change reaches existing loggers too.
 */
#include "base/Logger.h"

#include <atomic>
#include <istream>
#include <ostream>

namespace Logger
{
namespace
{
const char* const kLevelNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};

std::atomic<bool> g_RecordsEnabled{false};
}  // namespace

bool RecordsEnabled()
{
    // Relaxed suffices for a lone flag; no other data is published through it.
    return g_RecordsEnabled.load(std::memory_order_relaxed);
}

bool EnableRecords(bool Enabled)
{
    return g_RecordsEnabled.exchange(Enabled);
}

std::ostream& operator<<(std::ostream& Stream, severity_level Level)
{
    const int Value = static_cast<int>(Level);
    if (Value >= TRACE && Value <= ERROR)
        Stream << kLevelNames[Value];
    else
        Stream << Value;
    return Stream;
}

std::istream& operator>>(std::istream& Stream, severity_level& Level)
{
    long long Value = 0;
    // A failed read leaves Level as it was.
    if (Stream >> Value)
        Level = (Value >= TRACE && Value <= ERROR) ? static_cast<severity_level>(Value) : INFO;
    return Stream;
}

void AddInstance(SeverityLogger& Log, const std::string& Instance)
{
    // add_attribute leaves an existing attribute of the same name untouched.
    Log.add_attribute("Instance", boost::log::attributes::constant<std::string>(Instance));
}
}  // namespace Logger

BOOST_LOG_GLOBAL_LOGGER_DEFAULT(g_Logger, Logger::SeverityLogger)
