/*
 * Captures log records by adding a sink of its own to the Boost.Log core. Logging threads feed the
 * backend, which stores each record as plain strings and a severity; the queries search a copy of
 * that list, and the waiting ones repeat the search until it matches or time runs out.
 */
#include "LogCapture.h"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/make_shared.hpp>

#include "WaitUntil.h"

namespace qeltest
{
// The frontend already feeds consume one record at a time. The mutex is there for Records, which
// test threads call directly, past the frontend.
class CLogCapture::Backend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
{
public:
    void consume(const boost::log::record_view& View)
    {
        // An attribute that is absent or of another type extracts as empty. Such a record is still
        // kept, with INFO or an empty string in its place.
        const auto Severity = boost::log::extract<Logger::severity_level>("Severity", View);
        const auto Message = boost::log::extract<std::string>("Message", View);
        const auto Instance = boost::log::extract<std::string>("Instance", View);
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Records.push_back({Severity ? *Severity : Logger::INFO, Message ? *Message : std::string(),
                             Instance ? *Instance : std::string()});
    }

    std::vector<Record> Records() const
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Records;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<Record> m_Records;
};

// The sink is built from m_Backend, so m_Backend must stay declared before m_Sink.
CLogCapture::CLogCapture() : m_Backend(boost::make_shared<Backend>()), m_Sink(boost::make_shared<Sink>(m_Backend))
{
    boost::log::core::get()->add_sink(m_Sink);
    // The sink is in place before records are let through, so none of those is missed. The
    // returned value is handed back in the destructor, so nested captures must end in reverse
    // order.
    m_WasEnabled = Logger::EnableRecords(true);
}

CLogCapture::~CLogCapture()
{
    boost::log::core::get()->remove_sink(m_Sink);
    Logger::EnableRecords(m_WasEnabled);
    // The core cannot wait for records that other threads are still handing to the sink, so
    // a removed sink is kept until the process ends.
    static std::mutex RetiredMutex;
    // Never deleted, so the sinks also outlast the destruction of static objects at exit. Each
    // capture leaves its sink and collected records behind.
    static std::vector<boost::shared_ptr<Sink>>* Retired = new std::vector<boost::shared_ptr<Sink>>();
    std::lock_guard<std::mutex> Lock(RetiredMutex);
    Retired->push_back(m_Sink);
}

std::vector<CLogCapture::Record> CLogCapture::Records() const
{
    return m_Backend->Records();
}

bool CLogCapture::Contains(Logger::severity_level Severity, const std::string& Message) const
{
    // Loops over a snapshot, so logging threads are not held up by the search and records arriving
    // meanwhile are not seen.
    for (const Record& Entry : Records())
        if (Entry.Severity == Severity && Entry.Message == Message)
            return true;
    return false;
}

std::size_t CLogCapture::Count(Logger::severity_level Severity, const std::string& Message) const
{
    std::size_t Found = 0;
    for (const Record& Entry : Records())
        Found += Entry.Severity == Severity && Entry.Message == Message ? 1 : 0;
    return Found;
}

bool CLogCapture::WaitFor(Logger::severity_level Severity, const std::string& Message) const
{
    return WaitForPrefix(Severity, Message, true);
}

bool CLogCapture::WaitForPrefix(Logger::severity_level Severity, const std::string& Prefix) const
{
    return WaitForPrefix(Severity, Prefix, false);
}

// Whole turns the prefix test into an exact one by also comparing lengths: for the prefix "abc",
// the message "abcd" matches only when Whole is false. A message shorter than the prefix compares
// unequal, and an empty prefix fits every message unless Whole is set.
bool CLogCapture::WaitForPrefix(Logger::severity_level Severity, const std::string& Prefix, bool Whole) const
{
    const auto Matches = [&] {
        for (const Record& Entry : Records())
            if (Entry.Severity == Severity && Entry.Message.compare(0, Prefix.size(), Prefix) == 0 &&
                (!Whole || Entry.Message.size() == Prefix.size()))
                return true;
        return false;
    };
    // Each poll takes a fresh snapshot, so a record logged before the call satisfies the wait as
    // well.
    return WaitUntil(Matches);
}

std::vector<CLogCapture::Record> CLogCapture::Starting(const std::string& Prefix) const
{
    std::vector<Record> Found;
    for (const Record& Entry : Records())
        if (Entry.Message.compare(0, Prefix.size(), Prefix) == 0)
            Found.push_back(Entry);
    return Found;
}

std::vector<std::string> CLogCapture::Messages(Logger::severity_level Severity) const
{
    std::vector<std::string> Found;
    for (const Record& Entry : Records())
        if (Entry.Severity == Severity)
            Found.push_back(Entry.Message);
    return Found;
}
}  // namespace qeltest
