// Save and Load take regular files only: a FIFO, a device or a directory is a file that cannot be
// written or read, and neither call blocks on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"

namespace
{
struct NotRegular
{
    const char* Behaviour;
    // The path of such a file, made in Dir when it has to be.
    std::string (*Make)(const std::string& Dir);
};

const NotRegular kNotRegular[] = {
    {"Fifo",
     [](const std::string& Dir) {
         const std::string Path = Dir + "/fifo.json";
         EXPECT_EQ(mkfifo(Path.c_str(), 0600), 0);
         return Path;
     }},
    {"DeviceZero", [](const std::string&) { return std::string("/dev/zero"); }},
    {"Directory", [](const std::string& Dir) { return Dir + "/directory.json"; }},
    {"LinkToADevice",
     [](const std::string& Dir) {
         const std::string Path = Dir + "/link.json";
         EXPECT_EQ(symlink("/dev/zero", Path.c_str()), 0);
         return Path;
     }},
};

void PrintTo(const NotRegular& Case, std::ostream* Out)
{
    *Out << Case.Behaviour;
}

class ConfigFileKindTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Dir.empty());
        ASSERT_EQ(mkdir((m_Dir + "/directory.json").c_str(), 0700), 0);
        QEL_Stream_Exit();
    }

    void TearDown() override { QEL_Stream_Exit(); }

    // The text QEL_Stream_Save writes now into a regular file.
    std::string Saved() const
    {
        const std::string File = m_Dir + "/saved.json";
        EXPECT_EQ(QEL_Stream_Save(File.c_str()), 0);
        std::ifstream In(File, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    }

    const qeltest::ScratchDirectory m_Scratch{"qelkind"};
    const std::string m_Dir = m_Scratch.Path();
};

class NotRegularFileTest : public ConfigFileKindTest, public ::testing::WithParamInterface<NotRegular>
{
};

// Call(Path) on a thread of its own. One still blocked after a minute fails the test; both ends
// of the FIFO are then opened for a moment, so that its open returns and its read or write ends.
int CallWithoutBlocking(int (*Call)(const char*), const std::string& Path)
{
    std::future<int> Result = std::async(std::launch::async, Call, Path.c_str());
    if (Result.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        ADD_FAILURE() << "blocked on " << Path;
        const int Ends = open(Path.c_str(), O_RDWR | O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        close(Ends);
    }
    return Result.get();
}

std::vector<std::string> Errors(const qeltest::CLogCapture& Log)
{
    return Log.Messages(Logger::ERROR);
}
}  // namespace

TEST_P(NotRegularFileTest, LoadCannotReadItAndChangesNothing)
{
    ASSERT_EQ(QEL_Stream_InitSession(1), 0);
    ASSERT_EQ(QEL_Stream_EnableUseDataRateGroups(), 0);
    const std::string Before = Saved();
    const std::string Path = GetParam().Make(m_Dir);
    qeltest::CLogCapture Log;
    EXPECT_EQ(CallWithoutBlocking(QEL_Stream_Load, Path), 0);
    EXPECT_EQ(Errors(Log), std::vector<std::string>{"Stream::CConfigFile: ConfigFile: " + Path + " cannot be read"});
    EXPECT_EQ(Saved(), Before);
}

TEST_P(NotRegularFileTest, SaveCannotWriteIt)
{
    ASSERT_EQ(QEL_Stream_InitSession(1), 0);
    const std::string Path = GetParam().Make(m_Dir);
    qeltest::CLogCapture Log;
    struct stat Before = {};
    ASSERT_EQ(lstat(Path.c_str(), &Before), 0);
    EXPECT_EQ(CallWithoutBlocking(QEL_Stream_Save, Path), 0);
    EXPECT_EQ(Errors(Log), std::vector<std::string>{"Stream::CConfigFile: ConfigFile: " + Path + " cannot be written"});
    struct stat After = {};
    ASSERT_EQ(lstat(Path.c_str(), &After), 0);
    EXPECT_EQ(After.st_mode, Before.st_mode) << "what the path names stays in its place";
    EXPECT_EQ(After.st_ino, Before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotRegularFileTest, ::testing::ValuesIn(kNotRegular),
                         [](const auto& Info) { return std::string(Info.param.Behaviour); });

TEST_F(ConfigFileKindTest, SaveToAFifoWithAReaderWritesNothingToIt)
{
    ASSERT_EQ(QEL_Stream_InitSession(1), 0);
    const std::string Path = kNotRegular[0].Make(m_Dir);
    const int Reader = open(Path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(Reader, 0);
    qeltest::CLogCapture Log;
    EXPECT_EQ(QEL_Stream_Save(Path.c_str()), 0);
    char Byte = 0;
    EXPECT_LE(read(Reader, &Byte, 1), 0);
    close(Reader);
    EXPECT_EQ(Errors(Log).size(), 1u);
}
