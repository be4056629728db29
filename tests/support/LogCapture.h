#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/log/sinks/sync_frontend.hpp>

#include "base/Logger.h"

namespace qeltest
{
// Collects every log record while it lives, with the library's records let through; install it
// after the library has configured its logging (QEL_Stream_InitSession), which without a settings
// file holds them back.
class CLogCapture
{
public:
    struct Record
    {
        Logger::severity_level Severity;
        std::string Message;
        std::string Instance;
    };

    CLogCapture();
    ~CLogCapture();

    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::vector<Record> Records() const;
    // True when a record of that severity has exactly this message.
    bool Contains(Logger::severity_level Severity, const std::string& Message) const;
    // Number of records of that severity with exactly this message.
    std::size_t Count(Logger::severity_level Severity, const std::string& Message) const;
    // True once Contains holds, polled until the deadline.
    bool WaitFor(Logger::severity_level Severity, const std::string& Message) const;
    // True once a record of that severity starts with Prefix, polled until the deadline.
    bool WaitForPrefix(Logger::severity_level Severity, const std::string& Prefix) const;
    // Records whose message starts with Prefix, in arrival order.
    std::vector<Record> Starting(const std::string& Prefix) const;
    // Messages of that severity, in arrival order.
    std::vector<std::string> Messages(Logger::severity_level Severity) const;

private:
    class Backend;
    bool WaitForPrefix(Logger::severity_level Severity, const std::string& Prefix, bool Whole) const;
    using Sink = boost::log::sinks::synchronous_sink<Backend>;

    boost::shared_ptr<Backend> m_Backend;
    boost::shared_ptr<Sink> m_Sink;
    bool m_WasEnabled = false;
};
}  // namespace qeltest
