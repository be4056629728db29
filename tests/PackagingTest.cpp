// Installs the build into a temporary prefix and builds C hosts against it, once through
// pkg-config and once through find_package(QelStream).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

// Exits with 0 only if the second QEL_Stream_InitSession(1) is refused with -3, so the run shows
// the installed library at work and not merely linked.
const char* const kHost = R"(#include <qel_stream.h>
int main(void)
{
    if (QEL_Stream_Init() != 0 || QEL_Stream_InitSession(1) != 0 || QEL_Stream_InitSession(1) != -3)
        return 1;
    return QEL_Stream_Exit();
}
)";

const char* const kHostProject = R"(cmake_minimum_required(VERSION 3.25)
project(Host C)
find_package(QelStream 1 REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE QelStream::qelstream)
)";

class PackagingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip ends SetUp here, and TearDown still runs, with m_Dir empty.
        if (std::string(QEL_SANITIZE).size() != 0)
            GTEST_SKIP() << "hosts built here carry no sanitizer runtime";
        // The process id keeps test processes running side by side apart; the removal clears what
        // an earlier process with the same id left behind.
        m_Dir = fs::temp_directory_path() / ("qelstream-package-" + std::to_string(getpid()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir / "host");
        std::ofstream(m_Dir / "host" / "host.c") << kHost;
        std::ofstream(m_Dir / "host" / "CMakeLists.txt") << kHostProject;
        // A failed install is fatal here, so the test bodies never run against a half-filled
        // prefix.
        ASSERT_EQ(Run("cmake --install '" QEL_BUILD_DIR "' --prefix '" + Prefix() + "' > /dev/null"), 0);
    }

    void TearDown() override { fs::remove_all(m_Dir); }

    // Gives the wait status of the shell, which is 0 only when the command ended normally with
    // exit code 0.
    static int Run(const std::string& Command) { return std::system(Command.c_str()); }

    std::string Prefix() const { return (m_Dir / "prefix").string(); }
    std::string Path(const char* Name) const { return (m_Dir / Name).string(); }

    fs::path m_Dir;
};
}  // namespace

TEST_F(PackagingTest, HostBuildsWithPkgConfig)
{
    const std::string Build = "cc -std=c11 -Wall -Werror '" + Path("host/host.c") + "' -o '" + Path("pc-host") +
                              "' $(PKG_CONFIG_PATH='" + Prefix() +
                              "/lib/pkgconfig' pkg-config --cflags --libs qelstream)";
    ASSERT_EQ(Run(Build), 0);
    // The loader is told where the temporary prefix is; the CMake host needs no such help, as
    // CMake writes a run path into build-tree programs.
    EXPECT_EQ(Run("LD_LIBRARY_PATH='" + Prefix() + "/lib' '" + Path("pc-host") + "'"), 0);
}

TEST_F(PackagingTest, HostBuildsWithFindPackage)
{
    const std::string Configure = "cmake -S '" + Path("host") + "' -B '" + Path("cmake-host") +
                                  "' -DCMAKE_PREFIX_PATH='" + Prefix() + "' > /dev/null";
    ASSERT_EQ(Run(Configure), 0);
    ASSERT_EQ(Run("cmake --build '" + Path("cmake-host") + "' > /dev/null"), 0);
    EXPECT_EQ(Run("'" + Path("cmake-host/host") + "'"), 0);
}
