/*
 * Tests the helpers around an exported function: entry and exit records at TRACE level, a guard
 * that turns exceptions into a fallback value, a session lookup, and Export, which joins these
 * records with the guarded body. The fixture attaches a sink to the process-wide Boost.Log core
 * and collects the formatted lines in a string stream. The record tests compare the whole text, so
 * the order of the records and their line ends count too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/core/null_deleter.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>

#include "api/ExportFrame.h"

using namespace Stream::Export;

namespace
{
// Collects the records of the logging core as "Severity|Message" lines.
class ExportFrameTest : public ::testing::Test
{
protected:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

    void SetUp() override
    {
        auto Backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
        // The stream is a member of the fixture, so the shared pointer gets a deleter that does
        // nothing; a normal one would delete memory it doesn't own.
        Backend->add_stream(boost::shared_ptr<std::ostream>(&m_Lines, boost::null_deleter()));
        m_Sink = boost::make_shared<Sink>(Backend);
        m_Sink->set_formatter(boost::log::expressions::stream
                              << boost::log::expressions::attr<Logger::severity_level>("Severity") << '|'
                              << boost::log::expressions::smessage);
        boost::log::core::get()->add_sink(m_Sink);
        // Records are held back until this is switched on, so the sink would stay empty without
        // it.
        Logger::EnableRecords(true);
    }

    // The core outlives the fixture, so the sink must be removed before m_Lines is destroyed, and
    // a filter set by one test must not reach the next.
    void TearDown() override
    {
        boost::log::core::get()->remove_sink(m_Sink);
        boost::log::core::get()->reset_filter();
        Logger::EnableRecords(false);
    }

    std::string Lines()
    {
        m_Sink->flush();
        return m_Lines.str();
    }

    std::ostringstream m_Lines;
    boost::shared_ptr<Sink> m_Sink;
};

// Counts how often it is formatted.
struct Counted
{
    // A pointer, so copies made on the way to the log still count into the test's own variable.
    int* Formatted;
};

std::ostream& operator<<(std::ostream& Out, const Counted& Value)
{
    ++*Value.Formatted;
    return Out << "counted";
}

struct RecordCase
{
    const char* Name;
    std::function<void()> Log;
    const char* Expected;
};

// Has no closing zero, so code that treats it as a C string would run past the array. The expected
// "abcd" needs the array's length as the limit.
const char kUnterminated[4] = {'a', 'b', 'c', 'd'};
// Streaming a null const char* directly is undefined behaviour, so the helpers have to catch it
// and print empty text.
const char* const kNullText = nullptr;
const unsigned kAllOnes = std::numeric_limits<unsigned>::max();
const std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();
const std::uint16_t kPort = 7411;
const unsigned kCount = 12;
const unsigned* const kNoCount = nullptr;

// The doubles follow the stream default of six significant digits: 123456 stays plain, 1234567
// becomes 1.23457e+06, 0.0001 stays plain and 0.00001 becomes 1e-05. The size_t maximum assumes a
// 64-bit build. A null count drops its label too, so only "RetCode: -1" is left.
const RecordCase kRecordCases[] = {
    {"no inputs", [] { LogEntry("F"); }, "TRACE|F called...\n"},
    {"ints and unsigned", [] { LogEntry("F", In("SesId", -3), In("DevId", 7), In("Timeout", 5000u)); },
     "TRACE|F called... (SesId: -3 DevId: 7 Timeout: 5000)\n"},
    {"bools as words", [] { LogEntry("F", In("A", true), In("B", false)); }, "TRACE|F called... (A: true B: false)\n"},
    {"all ones", [] { LogEntry("F", In("Pos", kAllOnes), In("Max", kSizeMax), In("Port", kPort)); },
     "TRACE|F called... (Pos: 4294967295 Max: 18446744073709551615 Port: 7411)\n"},
    {"doubles plain",
     [] { LogEntry("F", In("A", 1000.0), In("B", 0.05), In("C", 0.0001), In("D", 123456.0), In("E", 2.5)); },
     "TRACE|F called... (A: 1000 B: 0.05 C: 0.0001 D: 123456 E: 2.5)\n"},
    {"doubles with exponent", [] { LogEntry("F", In("A", 1234567.0), In("B", 0.00001), In("C", 1.0 / 3)); },
     "TRACE|F called... (A: 1.23457e+06 B: 1e-05 C: 0.333333)\n"},
    {"texts", [] { LogEntry("F", In("IPAddr", "127.0.0.1"), In("SigPath", kNullText)); },
     "TRACE|F called... (IPAddr: 127.0.0.1 SigPath: )\n"},
    {"unterminated field stops at its end", [] { LogEntry("F", In("Name", kUnterminated)); },
     "TRACE|F called... (Name: abcd)\n"},
    {"ret code", [] { LogRetCode("F", -3); }, "TRACE|F RetCode: -3\n"},
    {"ret code with count", [] { LogRetCode("F", 0, " NumValuesRead: ", &kCount); },
     "TRACE|F RetCode: 0 NumValuesRead: 12\n"},
    {"ret code with null count", [] { LogRetCode("F", -1, " NumValuesRead: ", kNoCount); }, "TRACE|F RetCode: -1\n"},
    {"query value", [] { LogExit("F", " HasDeviceSignals: ", false); }, "TRACE|F HasDeviceSignals: false\n"},
};
}  // namespace

TEST_F(ExportFrameTest, EntryAndExitRecordsShowTheNameTheArgumentsAndTheResult)
{
    for (const RecordCase& Case : kRecordCases)
    {
        SCOPED_TRACE(Case.Name);
        // Empties the shared stream, or each comparison would also see the records of the earlier
        // cases.
        m_Lines.str("");
        Case.Log();
        EXPECT_EQ(Lines(), Case.Expected);
    }
}

TEST_F(ExportFrameTest, NothingIsFormattedWhenTraceIsFilteredOut)
{
    // Lets DEBUG and above through, which drops the TRACE records. The arguments are still built;
    // only their formatting is skipped.
    boost::log::core::get()->set_filter(boost::log::expressions::attr<Logger::severity_level>("Severity") >=
                                        Logger::DEBUG);
    int Formatted = 0;
    LogEntry("F", In("Value", Counted{&Formatted}));
    LogExit("F", " Value: ", Counted{&Formatted});
    EXPECT_EQ(Formatted, 0);
    EXPECT_EQ(Lines(), "");

    // With the filter gone the same entry call formats once, so the zero above comes from the
    // filter and not from a counter that never moves.
    boost::log::core::get()->reset_filter();
    LogEntry("F", In("Value", Counted{&Formatted}));
    EXPECT_EQ(Formatted, 1);
}

TEST_F(ExportFrameTest, NothingIsFormattedWhileTheLibrarysRecordsAreHeldBack)
{
    Logger::EnableRecords(false);
    int Formatted = 0;
    LogEntry("F", In("Value", Counted{&Formatted}));
    LogExit("F", " Value: ", Counted{&Formatted});
    EXPECT_EQ(Formatted, 0);
    EXPECT_EQ(Lines(), "");
}

TEST_F(ExportFrameTest, GuardTurnsExceptionsIntoTheEmptyValue)
{
    EXPECT_EQ(Guard("F", -1, [] { return 5; }), 5);
    EXPECT_EQ(Guard("F", -1, []() -> int { throw std::runtime_error("boom"); }), -1);
    EXPECT_EQ(Guard("G", 0u, []() -> unsigned { throw 42; }), 0u);
    EXPECT_EQ(Guard("H", 4294967295u, []() -> unsigned { throw std::bad_alloc(); }), 4294967295u);
    EXPECT_EQ(Lines(), "ERROR|F: Exception occurred: boom\n"
                       "ERROR|G: Exception occurred\n"
                       "ERROR|H: Exception occurred: std::bad_alloc\n");
}

TEST_F(ExportFrameTest, WithSessionFindsOnlyExistingSessions)
{
    Stream::CSystem& System = Stream::CSystem::Instance();
    ASSERT_EQ(System.AddSession(System.NewSession(-9)), Stream::Ok);
    EXPECT_EQ(WithSession(-9, [](Stream::CSession& Session) { return Session.GetId(); }), -9);
    // The body would return 0, so getting kUnknownId shows that it did not supply the result for a
    // missing session.
    EXPECT_EQ(WithSession(10, [](Stream::CSession&) { return 0; }), kUnknownId);
    // The system object is shared by the whole process; destroying it keeps session -9 out of
    // later tests.
    Stream::CSystem::Destroy();
}

// The optional argument after the name picks the exit record: without one it is RetCode, Query
// gives its own label and the value, ReadCount adds the number behind its pointer, and
// NoExitRecord writes none. The value given to Query is for failures, so the body's true comes
// through although false was passed.
TEST_F(ExportFrameTest, ExportWritesTheEntryTheBodysResultAndItsExitRecord)
{
    const unsigned Count = 3;
    const int SesId = -2;
    EXPECT_EQ(Export("F", In("SesId", SesId), [] { return 0; }), 0);
    EXPECT_EQ(Export("Q", Query(false, " HasDeviceSignals: "), [] { return true; }), true);
    EXPECT_EQ(Export("R", ReadCount(" NumValuesRead: ", &Count), In("Max", 4u), [] { return -4; }), -4);
    EXPECT_EQ(Export("S", NoExitRecord, In("Adjustment", 7u), [] { return 0; }), 0);
    EXPECT_EQ(Lines(), "TRACE|F called... (SesId: -2)\n"
                       "TRACE|F RetCode: 0\n"
                       "TRACE|Q called...\n"
                       "TRACE|Q HasDeviceSignals: true\n"
                       "TRACE|R called... (Max: 4)\n"
                       "TRACE|R RetCode: -4 NumValuesRead: 3\n"
                       "TRACE|S called... (Adjustment: 7)\n");
}

// A throwing body leaves an ERROR record where the exit record would be. The plain form then
// returns -1, and Query the value it was given, here 4294967295.
TEST_F(ExportFrameTest, ExportThatThrowsReturnsItsEmptyValueWithoutExitRecord)
{
    EXPECT_EQ(Export("F", []() -> int { throw std::runtime_error("boom"); }), -1);
    EXPECT_EQ(Export("P", Query(4294967295u, " MeasurementPos: "), []() -> unsigned { throw 42; }), 4294967295u);
    EXPECT_EQ(Lines(), "TRACE|F called...\n"
                       "ERROR|F: Exception occurred: boom\n"
                       "TRACE|P called...\n"
                       "ERROR|P: Exception occurred\n");
}
