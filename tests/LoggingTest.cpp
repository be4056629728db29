// Loads a copy of the built library beside a settings file, as a host would.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& Path)
{
    std::ifstream File(Path);
    std::stringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

std::vector<std::string> LinesStartingWith(const std::string& Text, const std::string& Prefix)
{
    std::vector<std::string> Lines;
    std::istringstream Stream(Text);
    for (std::string Line; std::getline(Stream, Line);)
        if (Line.compare(0, Prefix.size(), Prefix) == 0)
            Lines.push_back(Line);
    return Lines;
}

// Redirects the process's stdout and stderr into a file while it lives.
class CapturedOutput
{
public:
    explicit CapturedOutput(const fs::path& Path) : m_Path(Path)
    {
        std::fflush(nullptr);
        m_Out = dup(1);
        m_Err = dup(2);
        const int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(File, 1);
        dup2(File, 2);
        close(File);
    }

    ~CapturedOutput() { Restore(); }

    std::string Text()
    {
        Restore();
        return ReadFile(m_Path);
    }

private:
    void Restore()
    {
        if (m_Out < 0)
            return;
        std::fflush(nullptr);
        std::cerr.flush();
        dup2(m_Out, 1);
        dup2(m_Err, 2);
        close(m_Out);
        close(m_Err);
        m_Out = m_Err = -1;
    }

    fs::path m_Path;
    int m_Out = -1;
    int m_Err = -1;
};

// Opens the other end of a FIFO without blocking, which lets an open that blocks on it return,
// and keeps it open while it lives.
class FifoPeer
{
public:
    FifoPeer(const fs::path& Path, int Flags) : m_Descriptor(open(Path.c_str(), Flags | O_NONBLOCK)) {}
    ~FifoPeer()
    {
        if (m_Descriptor >= 0)
            close(m_Descriptor);
    }
    FifoPeer(const FifoPeer&) = delete;
    FifoPeer& operator=(const FifoPeer&) = delete;

private:
    int m_Descriptor;
};

class LoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::temp_directory_path() / ("qelstream-logging-" + std::to_string(getpid()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir / "lib.d");
        m_Library = m_Dir / "lib.d" / "libqelstream.so.1.0.0";
        fs::copy_file(QEL_LIBRARY_FILE, m_Library);
    }

    void TearDown() override
    {
        if (m_Handle != nullptr)
            Call<int>("QEL_Stream_Exit");
        fs::remove_all(m_Dir);
    }

    void WriteIni(const std::string& Content) { std::ofstream(m_Dir / "lib.d" / "libqelstream.ini") << Content; }

    std::string FileSink(const std::string& LogName, const std::string& Filter)
    {
        return "[Core]\nDisableLogging=false\n[Sinks.File]\nDestination=TextFile\nFileName=\"" +
               (m_Dir / LogName).string() + "\"\nAutoFlush=true\nFilter=\"" + Filter +
               "\"\nFormat=\"%Severity% %Message%\"\n";
    }

    void Load()
    {
        // The library stays loaded: Boost.Log keeps objects built by its code until exit.
        m_Handle = dlopen(m_Library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_Handle, nullptr) << dlerror();
    }

    template <typename Result, typename... Args>
    Result Call(const char* Name, Args... Arguments)
    {
        using Function = Result (*)(Args...);
        auto Symbol = reinterpret_cast<Function>(dlsym(m_Handle, Name));
        EXPECT_NE(Symbol, nullptr) << Name;
        return Symbol == nullptr ? Result() : Symbol(Arguments...);
    }

    std::string Log(const std::string& LogName) { return ReadFile(m_Dir / LogName); }

    fs::path m_Dir;
    fs::path m_Library;
    void* m_Handle = nullptr;
};
}  // namespace

TEST_F(LoggingTest, ExportsWriteTheirEntryAndExitRecords)
{
    WriteIni(FileSink("trace.log", "%Severity% < 1"));
    Load();
    Call<int>("QEL_Stream_Init");
    Call<int>("QEL_Stream_InitSession", 1);
    Call<int>("QEL_Stream_InitSession", 1);
    Call<int>("QEL_Stream_EnableSessionAllowResync", 1, true);
    Call<int>("QEL_Stream_SetSessionTimestampAdjustment", 1, 7u);
    Call<int>("QEL_Stream_SetTimestampAdjustment", 4294967295u);
    Call<int>("QEL_Stream_EnableNtpTimestampUsage");
    Call<int>("QEL_Stream_ExitSession", -5);
    Call<int>("QEL_Stream_ExitSession", 1);
    Call<int>("QEL_Stream_Exit");
    m_Handle = nullptr;

    const std::string Text = Log("trace.log");
    const std::vector<std::string> Expected = {
        "TRACE QEL_Stream_InitSession called... (SesId: 1)",
        "TRACE QEL_Stream_InitSession RetCode: 0",
        "TRACE QEL_Stream_InitSession called... (SesId: 1)",
        "TRACE QEL_Stream_InitSession RetCode: -3",
        "TRACE QEL_Stream_EnableSessionAllowResync called... (SesId: 1)",
        "TRACE QEL_Stream_EnableSessionAllowResync RetCode: 0",
        "TRACE QEL_Stream_SetSessionTimestampAdjustment called... (SesId: 1)",
        "TRACE QEL_Stream_SetSessionTimestampAdjustment RetCode: 0",
        "TRACE QEL_Stream_SetTimestampAdjustment called... (Adjustment: 4294967295)",
        "TRACE QEL_Stream_EnableNtpTimestampUsage called...",
        "TRACE QEL_Stream_ExitSession called... (SesId: -5)",
        "TRACE QEL_Stream_ExitSession RetCode: -3",
        "TRACE QEL_Stream_ExitSession called... (SesId: 1)",
        "TRACE QEL_Stream_ExitSession RetCode: 0",
        "TRACE QEL_Stream_Exit called...",
    };
    EXPECT_EQ(LinesStartingWith(Text, "TRACE QEL_Stream_"), Expected);

    const std::size_t Workers = LinesStartingWith(Text, "TRACE Stream::CSystem::WorkerThread: Started").size();
    EXPECT_GE(Workers, 1u);
    EXPECT_EQ(LinesStartingWith(Text, "TRACE Stream::CSystem::WorkerThread: Finished").size(), Workers);
}

TEST_F(LoggingTest, SeverityFilterAndNames)
{
    WriteIni(FileSink("info.log", "%Severity% >= 1"));
    Load();
    Call<int>("QEL_Stream_Init");
    Call<int>("QEL_Stream_InitSession", 1);
    Call<int>("QEL_Stream_Exit");
    m_Handle = nullptr;

    const std::string Text = Log("info.log");
    EXPECT_TRUE(LinesStartingWith(Text, "TRACE").empty()) << Text;
    EXPECT_FALSE(LinesStartingWith(Text, "DEBUG WorkerThread Id: ").empty()) << Text;
}

TEST_F(LoggingTest, WithoutSettingsFileNothingIsWrittenAnywhere)
{
    Load();
    CapturedOutput Output(m_Dir / "output.txt");
    Call<int>("QEL_Stream_EnableUseDataRateGroups");
    Call<int>("QEL_Stream_Init");
    Call<int>("QEL_Stream_InitSession", 1);
    Call<int>("QEL_Stream_ExitSession", 2);
    Call<int>("QEL_Stream_Exit");
    Call<int>("QEL_Stream_InitSession", 3);
    EXPECT_EQ(Output.Text(), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Dir), fs::directory_iterator()), 2);
}

TEST_F(LoggingTest, InitReadsTheSettingsOnceUntilExit)
{
    WriteIni(FileSink("first.log", "%Severity% < 1"));
    Load();
    Call<int>("QEL_Stream_Init");
    Call<int>("QEL_Stream_Init");
    Call<int>("QEL_Stream_ExitSession", 1);
    Call<int>("QEL_Stream_Exit");

    WriteIni(FileSink("second.log", "%Severity% < 1"));
    Call<int>("QEL_Stream_ExitSession", 2);
    Call<int>("QEL_Stream_Init");
    Call<int>("QEL_Stream_ExitSession", 3);
    Call<int>("QEL_Stream_Exit");
    m_Handle = nullptr;

    EXPECT_EQ(LinesStartingWith(Log("first.log"), "TRACE QEL_Stream_ExitSession"),
              (std::vector<std::string>{"TRACE QEL_Stream_ExitSession called... (SesId: 1)",
                                        "TRACE QEL_Stream_ExitSession RetCode: -3"}));
    EXPECT_EQ(LinesStartingWith(Log("second.log"), "TRACE QEL_Stream_ExitSession"),
              (std::vector<std::string>{"TRACE QEL_Stream_ExitSession called... (SesId: 3)",
                                        "TRACE QEL_Stream_ExitSession RetCode: -3"}));
}

TEST_F(LoggingTest, RejectedSettingsLeaveLoggingOffUntilFixed)
{
    const char* const kBroken[] = {
        "[Core\nDisableLogging=false\n",
        "[Sinks.Debugger]\nDestination=Debugger\n",
        "[Sinks.Events]\nDestination=SimpleEventLog\n",
        "[Sinks.File]\nDestination=TextFile\nFileName=\"x.log\"\nFilter=\"%Severity% >= INFO\"\n",
    };
    Load();
    for (const char* Broken : kBroken)
    {
        SCOPED_TRACE(Broken);
        WriteIni(Broken);
        CapturedOutput Output(m_Dir / "output.txt");
        EXPECT_EQ(Call<int>("QEL_Stream_Init"), 0);
        Call<int>("QEL_Stream_ExitSession", 1);
        const std::string Text = Output.Text();
        EXPECT_EQ(LinesStartingWith(Text, "QEL Stream: logging settings").size(), 1u) << Text;
        EXPECT_EQ(Text.find("QEL_Stream_ExitSession"), std::string::npos) << Text;
    }

    WriteIni(FileSink("fixed.log", "%Severity% < 1"));
    Call<int>("QEL_Stream_Init");
    Call<int>("QEL_Stream_ExitSession", 4);
    Call<int>("QEL_Stream_Exit");
    m_Handle = nullptr;
    EXPECT_EQ(LinesStartingWith(Log("fixed.log"), "TRACE QEL_Stream_ExitSession").size(), 2u);
}

TEST_F(LoggingTest, SettingsThatWouldBlockOrFailOnTheirFilesAreRefused)
{
    enum class Kind
    {
        SinkFileIsFifo,
        SinkFileIsDirectory,
        SettingsFileIsFifo
    };
    struct Case
    {
        const char* Name;
        Kind What;
        // The library reports a rejected settings file; a settings file it cannot read is no file.
        bool Rejected;
    };
    const Case kCases[] = {
        {"SettingsFileIsFifo", Kind::SettingsFileIsFifo, false},
        {"SinkFileIsFifo", Kind::SinkFileIsFifo, true},
        {"SinkFileIsDirectory", Kind::SinkFileIsDirectory, true},
    };
    const fs::path Ini = m_Dir / "lib.d" / "libqelstream.ini";
    const fs::path Target = m_Dir / "target";
    Load();
    for (const Case& Each : kCases)
    {
        SCOPED_TRACE(Each.Name);
        fs::remove_all(Target);
        fs::remove(Ini);
        if (Each.What == Kind::SinkFileIsDirectory)
            fs::create_directory(Target);
        else
            ASSERT_EQ(mkfifo((Each.What == Kind::SinkFileIsFifo ? Target : Ini).c_str(), 0600), 0);
        if (Each.What != Kind::SettingsFileIsFifo)
            WriteIni(FileSink("target", "%Severity% < 1"));

        bool Blocked = false;
        std::string Text;
        {
            std::unique_ptr<FifoPeer> Peer;
            CapturedOutput Output(m_Dir / "output.txt");
            auto Calls = std::async(std::launch::async, [&] {
                Call<int>("QEL_Stream_Init");
                Call<int>("QEL_Stream_ExitSession", 1);
            });
            if (Calls.wait_for(std::chrono::seconds(30)) == std::future_status::timeout)
            {
                Blocked = true;
                Peer = std::make_unique<FifoPeer>(Each.What == Kind::SinkFileIsFifo ? Target : Ini,
                                                  Each.What == Kind::SinkFileIsFifo ? O_RDONLY : O_WRONLY);
                if (Each.What == Kind::SettingsFileIsFifo)
                    Peer.reset();
                Calls.wait();
            }
            Call<int>("QEL_Stream_Exit");
            Text = Output.Text();
        }
        EXPECT_FALSE(Blocked);
        EXPECT_EQ(LinesStartingWith(Text, "QEL Stream: logging settings").size(), Each.Rejected ? 1u : 0u) << Text;
        EXPECT_EQ(Text.find("QEL_Stream_ExitSession"), std::string::npos) << Text;
    }
    fs::remove_all(Target);
    fs::remove(Ini);
}
