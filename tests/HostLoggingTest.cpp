// A C++ host that logs through Boost.Log itself, on the core it shares with the library: this
// program runs itself again as that host, beside a copy of the library and its settings file.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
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
#include <boost/make_shared.hpp>

#include "qel_stream.h"

namespace
{
namespace fs = std::filesystem;
namespace logging = boost::log;

const char* const kHostDirVariable = "QEL_HOST_LOGGING_DIR";

using HostSink = logging::sinks::synchronous_sink<logging::sinks::text_ostream_backend>;

// The host's own sink: it filters nothing and appends each record's message to Path.
void AddHostSink(const fs::path& Path)
{
    auto Backend = boost::make_shared<logging::sinks::text_ostream_backend>();
    Backend->add_stream(boost::make_shared<std::ofstream>(Path, std::ios::app));
    Backend->auto_flush(true);
    auto Sink = boost::make_shared<HostSink>(Backend);
    Sink->set_formatter(logging::expressions::stream << logging::expressions::smessage);
    logging::core::get()->add_sink(Sink);
}

// The host: it logs before, between and after the library's Init and Exit, and adds its sink
// again after Exit.
void RunHost(const fs::path& Dir)
{
    Dl_info Library{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&QEL_Stream_Init), &Library), 0);
    ASSERT_EQ(fs::canonical(Library.dli_fname).parent_path(), fs::canonical(Dir)) << Library.dli_fname;

    logging::sources::logger Log;
    AddHostSink(Dir / "host.log");
    BOOST_LOG(Log) << "host: library loaded";
    QEL_Stream_Init();
    BOOST_LOG(Log) << "host: after Init";
    QEL_Stream_InitSession(1);
    QEL_Stream_ExitSession(1);
    BOOST_LOG(Log) << "host: between Init and Exit";
    QEL_Stream_Exit();
    BOOST_LOG(Log) << "host: after Exit";
    AddHostSink(Dir / "host.log");
    BOOST_LOG(Log) << "host: own sink again";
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

struct HostCase
{
    const char* Name;
    // The library's settings file, if there is one.
    std::optional<std::string> Settings;
    bool LibraryLogs;
};

const HostCase kCases[] = {
    {"WithoutSettingsFile", std::nullopt, false},
    {"WithSettingsFile", kLibrarySink, true},
    {"WithRejectedSettingsFile", kLibrarySink + "[Sinks.Broken]\nDestination=Unknown\n", false},
};

// Runs the host beside a copy of the library, with the library's settings file or without.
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

    void RunHostProcess(const HostCase& Case)
    {
        for (const char* Name : {"host.log", "library.log", "output.txt", "libqelstream.ini"})
            fs::remove(m_Dir / Name);
        if (Case.Settings)
            std::ofstream(m_Dir / "libqelstream.ini") << *Case.Settings;
        // The host runs in the directory, where the settings file's sink writes.
        const std::string Command = "cd '" + m_Dir.string() + "' && " + kHostDirVariable + "='" + m_Dir.string() +
                                    "' LD_LIBRARY_PATH='" + m_Dir.string() + "' '" +
                                    fs::read_symlink("/proc/self/exe").string() +
                                    "' --gtest_filter=HostLoggingTest.* > output.txt 2>&1";
        ASSERT_EQ(std::system(Command.c_str()), 0) << ReadFile(m_Dir / "output.txt");
    }

    fs::path m_Dir;
};
}  // namespace

TEST_F(HostLoggingTest, HostRecordsArriveAndTheLibrarysOnlyWithItsSettings)
{
    if (const char* HostDir = getenv(kHostDirVariable))
    {
        RunHost(HostDir);
        return;
    }
    for (const HostCase& Case : kCases)
    {
        SCOPED_TRACE(Case.Name);
        RunHostProcess(Case);

        // Every host record reaches the host's sink, the one after Exit Boost.Log's default sink:
        // Exit has removed every sink.
        const std::string Host = ReadFile(m_Dir / "host.log");
        EXPECT_EQ(LinesStartingWith(Host, "host: "),
                  (std::vector<std::string>{"host: library loaded", "host: after Init", "host: between Init and Exit",
                                            "host: own sink again"}))
            << Host;
        const std::string Output = ReadFile(m_Dir / "output.txt");
        EXPECT_NE(Output.find("host: after Exit"), std::string::npos) << Output;
        EXPECT_EQ(Output.find("QEL_Stream_"), std::string::npos) << Output;

        // The library's records reach the host's sink, which filters nothing, only while its
        // settings file has set up its logging; its own sink takes none of the host's.
        EXPECT_EQ(LinesStartingWith(Host, "QEL_Stream_"),
                  Case.LibraryLogs ? kExportRecords : std::vector<std::string>())
            << Host;
        EXPECT_EQ(LinesStartingWith(Host, "host: ", false).empty(), !Case.LibraryLogs) << Host;
        const std::string Library = ReadFile(m_Dir / "library.log");
        EXPECT_EQ(LinesStartingWith(Library, "TRACE QEL_Stream_"),
                  Case.LibraryLogs ? Prefixed("TRACE ", kExportRecords) : std::vector<std::string>())
            << Library;
        EXPECT_EQ(Library.find("host: "), std::string::npos) << Library;
        EXPECT_EQ(fs::exists(m_Dir / "library.log"), Case.LibraryLogs);
    }
}
