// The record for a VB6 host: this program runs a copy of itself named vb6.exe.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qel_stream.h"

namespace
{
namespace fs = std::filesystem;
}  // namespace

TEST(DebuggingEnvironmentTest, Vb6HostWritesOneInfoRecord)
{
    if (fs::read_symlink("/proc/self/exe").filename() == "vb6.exe")
    {
        // The copy: it loads the library copied beside it, whose settings file is there too.
        EXPECT_EQ(QEL_Stream_Init(), 0);
        EXPECT_EQ(QEL_Stream_Exit(), 0);
        return;
    }

    const fs::path Dir = fs::temp_directory_path() / ("qelstream-vb6-" + std::to_string(getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    fs::copy_file("/proc/self/exe", Dir / "vb6.exe");
    fs::copy_file(QEL_LIBRARY_FILE, Dir / "libqelstream.so.1");
    std::ofstream(Dir / "libqelstream.ini")
        << "[Sinks.File]\nDestination=TextFile\nFileName=\"" << (Dir / "vb6.log").string()
        << "\"\nAutoFlush=true\nFilter=\"%Severity% = 2\"\nFormat=\"%Severity% %Message%\"\n";

    const std::string Command = "LD_LIBRARY_PATH='" + Dir.string() + "' '" + (Dir / "vb6.exe").string() +
                                "' --gtest_filter=DebuggingEnvironmentTest.Vb6HostWritesOneInfoRecord > /dev/null";
    EXPECT_EQ(std::system(Command.c_str()), 0);

    std::ifstream Log(Dir / "vb6.log");
    std::stringstream Text;
    Text << Log.rdbuf();
    EXPECT_EQ(Text.str(), "INFO Debugging environment present (Executable name: VB6.EXE)\n");
    fs::remove_all(Dir);
}
