// A host that exits without QEL_Stream_Exit, run as a child process.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <boost/asio/post.hpp>

#include "api/LoggingSetup.h"
#include "api/System.h"
#include "qel_stream.h"

namespace
{
// Keeps a worker thread busy with a handler that posts itself again.
void KeepBusy(Stream::CAsyncIo::IoService& Service)
{
    boost::asio::post(Service, [&Service] { KeepBusy(Service); });
}

void ExitWithBusyWorkers(const std::string& IniPath)
{
    QEL_Stream_Init();
    Logger::Configure(IniPath);
    QEL_Stream_InitSession(1);
    Stream::CSystem& System = Stream::CSystem::Instance();
    for (std::size_t Index = 0; Index < System.GetAsyncIoCount(); ++Index)
        KeepBusy(System.NextAsyncIo()->GetIoService());
    std::exit(0);
}
}  // namespace

TEST(ProcessExitTest, HostExitingWithoutExitEndsWithCodeZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start; it finds the parent's file names here.
    if (getenv("QEL_EXIT_TEST_INI") == nullptr)
    {
        const std::filesystem::path Dir = std::filesystem::temp_directory_path();
        setenv("QEL_EXIT_TEST_INI", (Dir / ("qelstream-exit-" + std::to_string(getpid()) + ".ini")).c_str(), 1);
    }
    const std::string Ini = getenv("QEL_EXIT_TEST_INI");
    const std::string LogFile = Ini + ".log";
    std::ofstream(Ini) << "[Sinks.File]\nDestination=TextFile\nFileName=\"" << LogFile
                       << "\"\nAutoFlush=true\nFormat=\"%Message%\"\n";

    EXPECT_EXIT(ExitWithBusyWorkers(Ini), ::testing::ExitedWithCode(0), "");

    std::ifstream Log(LogFile);
    const std::string Text((std::istreambuf_iterator<char>(Log)), std::istreambuf_iterator<char>());
    EXPECT_NE(Text.find("Stream::CSystem::WorkerThread: Finished"), std::string::npos) << Text;
    std::filesystem::remove(Ini);
    std::filesystem::remove(LogFile);
}
