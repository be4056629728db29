#pragma once

#include <iosfwd>
#include <string>

#include <boost/log/attributes/constant.hpp>
#include <boost/log/attributes/named_scope.hpp>
#include <boost/log/core/record.hpp>
#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>

namespace Logger
{
enum severity_level
{
    TRACE = 0,
    DEBUG = 1,
    INFO = 2,
    WARN = 3,
    ERROR = 4
};

// Names for 0..4, the number for anything else.
std::ostream& operator<<(std::ostream& Stream, severity_level Level);
// Numbers only; anything outside 0..4 reads as INFO.
std::istream& operator>>(std::istream& Stream, severity_level& Level);

// The library's own gate for its records: closed until its logging is set up from a settings file.
// The logging core is shared with the host, which may log through it at any time.
bool RecordsEnabled();
// Opens or closes the gate; returns whether it was open.
bool EnableRecords(bool Enabled);

// The library's logger: it opens no record while the gate is closed.
class SeverityLogger : public boost::log::sources::severity_logger_mt<severity_level>
{
public:
    template <typename Arguments>
    boost::log::record open_record(const Arguments& Args)
    {
        return RecordsEnabled() ? severity_logger_mt::open_record(Args) : boost::log::record();
    }
};

// Adds the constant attribute "Instance" once; a later call keeps the first value.
void AddInstance(SeverityLogger& Log, const std::string& Instance);
}  // namespace Logger

BOOST_LOG_GLOBAL_LOGGER(g_Logger, Logger::SeverityLogger)

#define QEL_LOG(logger, level) BOOST_LOG_SEV(logger, ::Logger::level)
#define QEL_LOG_GLOBAL(level) BOOST_LOG_SEV(::g_Logger::get(), ::Logger::level)
// Named scope with the enclosing function's signature, file and line.
#define QEL_LOG_SCOPE() BOOST_LOG_FUNCTION()
