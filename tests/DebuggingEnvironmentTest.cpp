// The record for a VB6 host: this program runs a copy of itself named vb6.exe.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Platform.h"
#include "qel_stream.h"

namespace
{
namespace fs = std::filesystem;
}  // namespace

TEST(DebuggingEnvironmentTest, Vb6HostWritesOneInfoRecord)
{
    if (Platform::ExecutableName() == "vb6.exe")
    {
        // The copy: its settings file is vb6.ini beside it.
        EXPECT_EQ(QEL_Stream_Init(), 0);
        EXPECT_EQ(QEL_Stream_Exit(), 0);
        return;
    }

    const fs::path Dir = fs::temp_directory_path() / ("qelstream-vb6-" + std::to_string(getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    fs::copy_file("/proc/self/exe", Dir / "vb6.exe");
    std::ofstream(Dir / "vb6.ini")
        << "[Sinks.File]\nDestination=TextFile\nFileName=\"" << (Dir / "vb6.log").string()
        << "\"\nAutoFlush=true\nFilter=\"%Severity% = 2\"\nFormat=\"%Severity% %Message%\"\n";

    const std::string Command = "'" + (Dir / "vb6.exe").string() +
                                "' --gtest_filter=DebuggingEnvironmentTest.Vb6HostWritesOneInfoRecord > /dev/null";
    EXPECT_EQ(std::system(Command.c_str()), 0);

    std::ifstream Log(Dir / "vb6.log");
    std::stringstream Text;
    Text << Log.rdbuf();
    EXPECT_EQ(Text.str(), "INFO Debugging environment present (Executable name: VB6.EXE)\n");
    fs::remove_all(Dir);
}
