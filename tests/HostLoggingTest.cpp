// A C++ host that logs through Boost.Log itself, on the core it shares with the library: each test
// runs this program again as that host, beside a copy of the library and its settings file.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/log/core/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/filter_parser.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <boost/make_shared.hpp>

#include "qel_stream.h"

namespace
{
namespace fs = std::filesystem;
namespace logging = boost::log;

const char* const kHostDirVariable = "QEL_HOST_LOGGING_DIR";

using HostSink = logging::sinks::synchronous_sink<logging::sinks::text_ostream_backend>;

// A host sink that filters nothing and appends each record's message to Path.
boost::shared_ptr<HostSink> MakeHostSink(const fs::path& Path)
{
    auto Backend = boost::make_shared<logging::sinks::text_ostream_backend>();
    Backend->add_stream(boost::make_shared<std::ofstream>(Path, std::ios::app));
    Backend->auto_flush(true);
    auto Sink = boost::make_shared<HostSink>(Backend);
    Sink->set_formatter(logging::expressions::stream << logging::expressions::smessage);
    return Sink;
}

boost::shared_ptr<HostSink> AddHostSink(const fs::path& Path)
{
    auto Sink = MakeHostSink(Path);
    logging::core::get()->add_sink(Sink);
    return Sink;
}

void CheckLibraryBeside(const fs::path& Dir)
{
    Dl_info Library{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&QEL_Stream_Init), &Library), 0);
    ASSERT_EQ(fs::canonical(Library.dli_fname).parent_path(), fs::canonical(Dir)) << Library.dli_fname;
}

// The host: it logs before, between and after the library's Init and Exit, then puts its sink
// back in place of the one Exit may have removed and calls the library again.
void RunHost(const fs::path& Dir)
{
    logging::sources::logger Log;
    const auto Sink = AddHostSink(Dir / "host.log");
    BOOST_LOG(Log) << "host: library loaded";
    QEL_Stream_Init();
    BOOST_LOG(Log) << "host: after Init";
    QEL_Stream_InitSession(1);
    QEL_Stream_ExitSession(1);
    BOOST_LOG(Log) << "host: between Init and Exit";
    QEL_Stream_Exit();
    BOOST_LOG(Log) << "host: after Exit";
    logging::core::get()->remove_sink(Sink);
    AddHostSink(Dir / "host.log");
    BOOST_LOG(Log) << "host: own sink again";
    QEL_Stream_ExitSession(2);
    QEL_Stream_Exit();
}

// The host parses its own format and filter on the attribute "Severity" of Boost.Log's trivial
// levels after the library's Init and after its Exit; "parsed.txt" says whether the filter parsed,
// and a sink without it takes every record.
void RunSeverityHost(const fs::path& Dir)
{
    logging::sources::severity_logger<logging::trivial::severity_level> Log;
    std::ofstream Parsed(Dir / "parsed.txt");
    const auto LogWithOwnParsers = [&](const char* When) {
        const auto Sink = MakeHostSink(Dir / "severity.log");
        Sink->set_formatter(logging::parse_formatter("%Severity%: %Message%"));
        try
        {
            Sink->set_filter(logging::parse_filter("%Severity% >= warning"));
            Parsed << When << " parsed\n";
        }
        catch (const std::exception&)
        {
            Parsed << When << " refused\n";
        }
        logging::core::get()->add_sink(Sink);
        BOOST_LOG_SEV(Log, logging::trivial::warning) << "host warning " << When;
        BOOST_LOG_SEV(Log, logging::trivial::info) << "host info " << When;
        logging::core::get()->remove_sink(Sink);
    };
    QEL_Stream_Init();
    LogWithOwnParsers("after Init");
    QEL_Stream_Exit();
    LogWithOwnParsers("after Exit");
}

std::string ReadFile(const fs::path& Path)
{
    std::ifstream File(Path);
    std::stringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

std::vector<std::string> LinesStartingWith(const std::string& Text, const std::string& Prefix, bool Starting = true)
{
    std::vector<std::string> Lines;
    std::istringstream Stream(Text);
    for (std::string Line; std::getline(Stream, Line);)
        if ((Line.compare(0, Prefix.size(), Prefix) == 0) == Starting)
            Lines.push_back(Line);
    return Lines;
}

std::vector<std::string> Prefixed(const std::string& Prefix, const std::vector<std::string>& Lines)
{
    std::vector<std::string> Result;
    for (const std::string& Line : Lines)
        Result.push_back(Prefix + Line);
    return Result;
}

const std::vector<std::string> kExportRecords = {
    "QEL_Stream_InitSession called... (SesId: 1)",
    "QEL_Stream_InitSession RetCode: 0",
    "QEL_Stream_ExitSession called... (SesId: 1)",
    "QEL_Stream_ExitSession RetCode: 0",
    "QEL_Stream_Exit called...",
};

const std::string kLibrarySink = "[Sinks.Library]\nDestination=TextFile\nFileName=\"library.log\"\nAutoFlush=true\n"
                                 "Filter=\"%Severity% < 1\"\nFormat=\"%Severity% %Message%\"\n";
const std::string kBrokenSink = "[Sinks.Broken]\nDestination=Unknown\n";

const std::vector<std::string> kEveryHostRecord = {"host: library loaded", "host: after Init",
                                                   "host: between Init and Exit", "host: after Exit",
                                                   "host: own sink again"};
// The host's sink was removed by Exit: its record after Exit went to Boost.Log's default sink.
const std::vector<std::string> kHostSinkRemoved = {"host: library loaded", "host: after Init",
                                                   "host: between Init and Exit", "host: own sink again"};
// The settings file's Core section held the host's records back until Exit.
const std::vector<std::string> kHeldBackByCore = {"host: library loaded", "host: own sink again"};

struct HostCase
{
    const char* Name;
    // The library's settings file, if there is one.
    std::optional<std::string> Settings;
    // The library's records reach its settings file's sink.
    bool LibraryFile;
    // They reach the host's sink, which filters nothing.
    bool LibraryRecords;
    // The host's records that reach its sink.
    std::vector<std::string> HostRecords;
};

const HostCase kCases[] = {
    {"WithoutSettingsFile", std::nullopt, false, false, kEveryHostRecord},
    {"WithSettingsFile", kLibrarySink, true, true, kHostSinkRemoved},
    {"WithRejectedSettingsFile", kLibrarySink + kBrokenSink, false, false, kEveryHostRecord},
    {"WithRejectedSettingsFileSwitchingLoggingOff", "[Core]\nDisableLogging=true\n" + kLibrarySink + kBrokenSink, false,
     false, kEveryHostRecord},
    {"WithSettingsFileWithoutSinks", std::string("[Core]\nDisableLogging=false\n"), false, true, kEveryHostRecord},
    {"WithCoreFilter", "[Core]\nFilter=\"%Severity% < 1\"\n" + kLibrarySink, true, true, kHeldBackByCore},
    {"WithLoggingSwitchedOff", "[Core]\nDisableLogging=true\n" + kLibrarySink, false, false, kHeldBackByCore},
};

// Runs the current test again as the host, beside a copy of the library, with the library's
// settings file or without.
class HostLoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::temp_directory_path() / ("qelstream-host-logging-" + std::to_string(getpid()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        fs::copy_file(QEL_LIBRARY_FILE, m_Dir / "libqelstream.so.1");
    }

    void TearDown() override { fs::remove_all(m_Dir); }

    void RunHostProcess(const std::optional<std::string>& Settings)
    {
        for (const char* Name :
             {"host.log", "library.log", "severity.log", "parsed.txt", "output.txt", "libqelstream.ini"})
            fs::remove(m_Dir / Name);
        if (Settings)
            std::ofstream(m_Dir / "libqelstream.ini") << *Settings;
        const std::string Test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The host runs in the directory, where the settings file's sink writes.
        const std::string Command = "cd '" + m_Dir.string() + "' && " + kHostDirVariable + "='" + m_Dir.string() +
                                    "' LD_LIBRARY_PATH='" + m_Dir.string() + "' '" +
                                    fs::read_symlink("/proc/self/exe").string() + "' --gtest_filter=HostLoggingTest." +
                                    Test + " > output.txt 2>&1";
        ASSERT_EQ(std::system(Command.c_str()), 0) << ReadFile(m_Dir / "output.txt");
    }

    fs::path m_Dir;
};

struct SeverityCase
{
    const char* Name;
    std::optional<std::string> Settings;
    // What parsed.txt and severity.log hold.
    const char* Parsed;
    const char* Written;
};

const SeverityCase kSeverityCases[] = {
    {"WithoutSettingsFile", std::nullopt, "after Init parsed\nafter Exit parsed\n",
     "warning: host warning after Init\nwarning: host warning after Exit\n"},
    // Once read, the library's settings file has the library's meaning of "Severity" in every
    // filter and format the process parses.
    {"WithSettingsFile", kLibrarySink, "after Init refused\nafter Exit refused\n",
     ": host warning after Init\n: host info after Init\n: host warning after Exit\n: host info after Exit\n"},
};
}  // namespace

TEST_F(HostLoggingTest, HostSinksAndCoreAreLeftAsTheLibrarysSettingsFound)
{
    if (const char* HostDir = getenv(kHostDirVariable))
    {
        CheckLibraryBeside(HostDir);
        RunHost(HostDir);
        return;
    }
    for (const HostCase& Case : kCases)
    {
        SCOPED_TRACE(Case.Name);
        RunHostProcess(Case.Settings);

        // The host's records reach its sink, unless the library's settings file held them back
        // or Exit removed that sink: then the record after Exit goes to Boost.Log's default sink.
        const std::string Host = ReadFile(m_Dir / "host.log");
        EXPECT_EQ(LinesStartingWith(Host, "host: "), Case.HostRecords) << Host;
        const bool AfterExitReachedHost =
            std::find(Case.HostRecords.begin(), Case.HostRecords.end(), "host: after Exit") != Case.HostRecords.end();
        const std::string Output = ReadFile(m_Dir / "output.txt");
        EXPECT_EQ(Output.find("host: after Exit") != std::string::npos, !AfterExitReachedHost) << Output;
        EXPECT_EQ(Output.find("QEL_Stream_"), std::string::npos) << Output;

        // The library's records go to every sink while its settings file has set up its logging,
        // and to none after Exit; its own sink takes none of the host's.
        EXPECT_EQ(LinesStartingWith(Host, "QEL_Stream_"),
                  Case.LibraryRecords ? kExportRecords : std::vector<std::string>())
            << Host;
        EXPECT_EQ(LinesStartingWith(Host, "host: ", false).empty(), !Case.LibraryRecords) << Host;
        const std::string Library = ReadFile(m_Dir / "library.log");
        EXPECT_EQ(LinesStartingWith(Library, "TRACE QEL_Stream_"),
                  Case.LibraryFile ? Prefixed("TRACE ", kExportRecords) : std::vector<std::string>())
            << Library;
        EXPECT_EQ(Library.find("host: "), std::string::npos) << Library;
        EXPECT_EQ(fs::exists(m_Dir / "library.log"), Case.LibraryFile);
    }
}

TEST_F(HostLoggingTest, HostParsesItsOwnSeverityUnlessTheLibraryReadItsSettings)
{
    if (const char* HostDir = getenv(kHostDirVariable))
    {
        CheckLibraryBeside(HostDir);
        RunSeverityHost(HostDir);
        return;
    }
    for (const SeverityCase& Case : kSeverityCases)
    {
        SCOPED_TRACE(Case.Name);
        RunHostProcess(Case.Settings);
        EXPECT_EQ(ReadFile(m_Dir / "parsed.txt"), Case.Parsed);
        EXPECT_EQ(ReadFile(m_Dir / "severity.log"), Case.Written);
    }
}
