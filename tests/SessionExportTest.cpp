/*
 * Checks the C functions that create, configure, control and remove sessions, by their return
 * codes and by the options read back from the session objects. The options set by the global calls
 * live in one CSystem instance and go into a session when it is created; the per-session setters
 * change them afterwards. A call on an unknown id gives -3. QEL_Stream_Exit drops the whole
 * system, so TearDown calls it to keep one test's options and sessions out of the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "api/Session.h"
#include "api/System.h"
#include "qel_stream.h"
#include "support/ScratchDirectory.h"

namespace
{
class SessionExportTest : public ::testing::Test
{
protected:
    void TearDown() override { QEL_Stream_Exit(); }

    // Goes through Existing() and not Instance(), so the lookup itself cannot create a system and
    // hide that the call under test made none. The reference is good only while the session
    // exists.
    static Stream::CSession& Session(int SesId)
    {
        Stream::CSystem* System = Stream::CSystem::Existing();
        EXPECT_NE(System, nullptr);
        Stream::CSession* Found = System->FindSession(SesId).get();
        EXPECT_NE(Found, nullptr);
        return *Found;
    }
};

// One row of a call table. Call is a plain function pointer, so functions with further parameters
// are wrapped in lambdas without captures, which convert to it.
struct SessionCall
{
    const char* Name;
    int (*Call)(int SesId);
};

const SessionCall kSessionCalls[] = {
    {"EnableSessionAllowResync", [](int SesId) { return QEL_Stream_EnableSessionAllowResync(SesId, true); }},
    {"EnableSessionUseDataRateGroups", QEL_Stream_EnableSessionUseDataRateGroups},
    {"EnableSessionSynchronizeAsynchronous", QEL_Stream_EnableSessionSynchronizeAsynchronous},
    {"EnableSessionLegacyDataRateCalculation", QEL_Stream_EnableSessionLegacyDataRateCalculation},
    {"SetSessionTimestampAdjustment", [](int SesId) { return QEL_Stream_SetSessionTimestampAdjustment(SesId, 3); }},
    {"ExitSession", QEL_Stream_ExitSession},
};
}  // namespace

TEST_F(SessionExportTest, UnknownSessionGivesMinusThreeAndCreatesTheSystem)
{
    for (const SessionCall& Call : kSessionCalls)
    {
        SCOPED_TRACE(Call.Name);
        // Each row starts without a system, so the one found after the call must have been made by
        // that very call, even though it failed.
        QEL_Stream_Exit();
        ASSERT_EQ(Stream::CSystem::Existing(), nullptr);
        EXPECT_EQ(Call.Call(-7), -3);
        EXPECT_NE(Stream::CSystem::Existing(), nullptr);
    }
}

TEST_F(SessionExportTest, SessionTakesTheGlobalOptionsOfItsCreation)
{
    // Session 1 is created before the global calls and session 2 after them; comparing the two
    // shows that options are taken at creation and do not reach sessions that already exist.
    ASSERT_EQ(QEL_Stream_InitSession(1), 0);
    QEL_Stream_EnableUseDataRateGroups();
    QEL_Stream_EnableSynchronizeAsynchronous();
    QEL_Stream_EnableLegacyDataRateCalculation();
    QEL_Stream_EnableNtpTimestampUsage();
    QEL_Stream_DisableResyncDetection();
    QEL_Stream_SetTimestampAdjustment(37);
    ASSERT_EQ(QEL_Stream_InitSession(2), 0);

    const Stream::SessionOptions Before = Session(1).Options.Get();
    // The options are joined by "or" under EXPECT_FALSE, so a single true one fails the test; the
    // check on session 2 uses "and" for the same reason.
    EXPECT_FALSE(Before.UseDataRateGroups || Before.SynchronizeAsynchronous || Before.LegacyDataRateCalculation ||
                 Before.NtpTimestampUsage || Before.AllowResync);
    EXPECT_EQ(Before.TimestampAdjustment, 0u);

    const Stream::SessionOptions After = Session(2).Options.Get();
    // AllowResync is the inverse of the global call: disabling resync detection gives new sessions
    // AllowResync true.
    EXPECT_TRUE(After.UseDataRateGroups && After.SynchronizeAsynchronous && After.LegacyDataRateCalculation &&
                After.NtpTimestampUsage && After.AllowResync);
    EXPECT_EQ(After.TimestampAdjustment, 37u);
    // None of the calls above touches the multiplier, so 5 is the value a session gets by default.
    EXPECT_EQ(After.SampleRateMultiplicator, 5u);
}

TEST_F(SessionExportTest, SessionTakesTheGlobalSampleRateMultiplier)
{
    // The multiplier is set only by a configuration file.
    const qeltest::ScratchDirectory Scratch("qelsession");
    ASSERT_FALSE(Scratch.Path().empty());
    const std::string File = Scratch.Path() + "/options.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before QEL_Stream_Load reads it.
    std::ofstream(File) << R"({"SampleRateMultiplicator": 7, "Sessions": [{"Id": 1}]})";
    ASSERT_EQ(QEL_Stream_Load(File.c_str()), 0);
    ASSERT_EQ(QEL_Stream_InitSession(2), 0);
    // The file gives 7 globally and nothing for session 1. The loaded session ends up with 1,
    // while session 2, created later, takes the global 7.
    EXPECT_EQ(Session(1).Options.Get().SampleRateMultiplicator, 1u) << "a loaded session keeps its own";
    EXPECT_EQ(Session(2).Options.Get().SampleRateMultiplicator, 7u);
}

TEST_F(SessionExportTest, SessionSettersChangeOnlyTheirSession)
{
    // Both sessions thus start with AllowResync true, so the false set on session -4 is a visible
    // change and session 5 can prove that it was left alone.
    QEL_Stream_DisableResyncDetection();
    ASSERT_EQ(QEL_Stream_InitSession(-4), 0);
    ASSERT_EQ(QEL_Stream_InitSession(5), 0);

    EXPECT_EQ(QEL_Stream_EnableSessionAllowResync(-4, false), 0);
    EXPECT_EQ(QEL_Stream_EnableSessionUseDataRateGroups(-4), 0);
    EXPECT_EQ(QEL_Stream_EnableSessionSynchronizeAsynchronous(-4), 0);
    EXPECT_EQ(QEL_Stream_EnableSessionLegacyDataRateCalculation(-4), 0);
    // The largest 32-bit unsigned value must come back unchanged, without a sign change or
    // clamping.
    EXPECT_EQ(QEL_Stream_SetSessionTimestampAdjustment(-4, 4294967295u), 0);

    const Stream::SessionOptions Changed = Session(-4).Options.Get();
    EXPECT_FALSE(Changed.AllowResync);
    EXPECT_TRUE(Changed.UseDataRateGroups && Changed.SynchronizeAsynchronous && Changed.LegacyDataRateCalculation);
    EXPECT_EQ(Changed.TimestampAdjustment, 4294967295u);

    const Stream::SessionOptions Other = Session(5).Options.Get();
    EXPECT_TRUE(Other.AllowResync);
    EXPECT_FALSE(Other.UseDataRateGroups || Other.SynchronizeAsynchronous || Other.LegacyDataRateCalculation);
}

TEST_F(SessionExportTest, SecondInitSessionOfAnIdFailsAndKeepsTheFirst)
{
    ASSERT_EQ(QEL_Stream_InitSession(3), 0);
    // Marks the first session, so that the check after the refused second call would notice if it
    // had been replaced by a fresh one.
    ASSERT_EQ(QEL_Stream_EnableSessionUseDataRateGroups(3), 0);
    EXPECT_EQ(QEL_Stream_InitSession(3), -3);
    EXPECT_TRUE(Session(3).Options.Get().UseDataRateGroups);
}

TEST_F(SessionExportTest, ExitForgetsTheGlobalOptions)
{
    QEL_Stream_EnableNtpTimestampUsage();
    QEL_Stream_SetTimestampAdjustment(9);
    QEL_Stream_Exit();
    EXPECT_EQ(Stream::CSystem::Existing(), nullptr);

    ASSERT_EQ(QEL_Stream_InitSession(1), 0);
    EXPECT_FALSE(Session(1).Options.Get().NtpTimestampUsage);
    EXPECT_EQ(Session(1).Options.Get().TimestampAdjustment, 0u);
}

TEST_F(SessionExportTest, ExitBeforeAnyCallCreatesNoSystem)
{
    EXPECT_EQ(QEL_Stream_Exit(), 0);
    EXPECT_EQ(Stream::CSystem::Existing(), nullptr);
}

TEST_F(SessionExportTest, ExitSessionWithoutDevicesWaitsAndRemovesIt)
{
    ASSERT_EQ(QEL_Stream_InitSession(8), 0);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(QEL_Stream_ExitSession(8), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(100));
    EXPECT_EQ(Stream::CSystem::Existing()->FindSession(8), nullptr);
    // The id is unknown after the first exit, so a repeated exit is an error and not a silent
    // success.
    EXPECT_EQ(QEL_Stream_ExitSession(8), -3);
}

TEST_F(SessionExportTest, ShortFormsActOnSessionZero)
{
    // The short forms take no session id, so the lambdas ignore theirs. They must fail with -3
    // before session 0 exists and succeed once it does.
    const SessionCall kShortForms[] = {
        {"Connect", [](int) { return QEL_Stream_Connect(0); }},
        {"Start", [](int) { return QEL_Stream_Start(250); }},
        {"Stop", [](int) { return QEL_Stream_Stop(); }},
    };
    for (const SessionCall& Call : kShortForms)
    {
        SCOPED_TRACE(Call.Name);
        QEL_Stream_Exit();
        EXPECT_EQ(Call.Call(0), -3);
        ASSERT_EQ(QEL_Stream_InitSession(0), 0);
        EXPECT_EQ(Call.Call(0), 0);
    }
}

TEST_F(SessionExportTest, SessionControlWithoutDevicesDoesNothing)
{
    ASSERT_EQ(QEL_Stream_InitSession(2), 0);
    // A known session with no devices is a success, whereas the three calls on ids never created
    // below give -3.
    EXPECT_EQ(QEL_Stream_ConnectSession(2, 1000), 0);
    EXPECT_EQ(QEL_Stream_StartSession(2, 0), 0);
    EXPECT_EQ(QEL_Stream_StopSession(2), 0);
    EXPECT_EQ(QEL_Stream_ConnectSession(3, 1000), -3);
    EXPECT_EQ(QEL_Stream_StartSession(-3, 0), -3);
    EXPECT_EQ(QEL_Stream_StopSession(1), -3);
}
